#!/usr/bin/python3
"""Writes references.txt, the independent table the HTML coder tests check against.

Run with Debian's /usr/bin/python3: the standard library's html.entities gives each
name its code point and the cp1252 codec gives each code point its Windows-1252 byte,
so nothing here comes from the engine's own tables. Only the choice of which names and
which characters the engine handles is written below.

Lines:
  named NAME HEX        &NAME; decodes to the byte HEX
  numeric HEX CODE      the byte HEX is written as &#CODE; and &#CODE; decodes to it
  ignored NAME          an HTML 4 entity name the engine leaves alone
"""
import html.entities
import os

NAMES = """Aacute aacute Acirc acirc AElig aelig Agrave agrave amp Aring aring Atilde
atilde Auml auml Ccedil ccedil cent copy divide Eacute eacute Ecirc ecirc Egrave
egrave Euml euml euro gt Iacute iacute Icirc icirc iexcl Igrave igrave iquest Iuml
iuml laquo lt mdash micro middot nbsp Ntilde ntilde Oacute oacute Ocirc ocirc
Ograve ograve Oslash oslash Otilde otilde Ouml ouml para plusmn pound quot raquo reg
sect szlig Uacute uacute Ucirc ucirc Ugrave ugrave Uuml uuml yen yuml""".split()

RANGES = [(0x22, 0x22), (0x26, 0x26), (0x3C, 0x3C), (0x3E, 0x3E), (0x80, 0x80),
          (0x96, 0x96), (0xA1, 0xA3), (0xA5, 0xA5), (0xA7, 0xA7), (0xA9, 0xA9),
          (0xAB, 0xAB), (0xAE, 0xAE), (0xB1, 0xB1), (0xB5, 0xB7), (0xBB, 0xBB),
          (0xBF, 0xCF), (0xD1, 0xD6), (0xD8, 0xDC), (0xDF, 0xEF), (0xF1, 0xFC),
          (0xFF, 0xFF)]
ENCODED = [b for first, last in RANGES for b in range(first, last + 1)]

lines = []
for name in NAMES:
    byte = chr(html.entities.name2codepoint[name]).encode("cp1252")
    lines.append("named %s %02X" % (name, byte[0]))
for b in ENCODED:
    lines.append("numeric %02X %d" % (b, ord(bytes([b]).decode("cp1252"))))
for name in sorted(set(html.entities.name2codepoint) - set(NAMES)):
    lines.append("ignored %s" % name)

assert len(NAMES) == 78 and len(ENCODED) == 77
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "references.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")
