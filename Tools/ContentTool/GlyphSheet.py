#!/usr/bin/python3
"""Draws the glyph sheet of a font for ContentTool's "font" statement.

    GlyphSheet.py OUTPUT.tga [CELL]

The sheet is a square TGA image (RLE, 32 bits) of 16 x 16 cells of CELL pixels
(32 by default): cell i shows the Windows-1252 character i in white on a
transparent ground, against the left side of its cell, every glyph on one
baseline. Control characters and the code page's holes stay empty.
"""
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_FILES = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
)


def load_font(cell):
    for path in FONT_FILES:
        try:
            return ImageFont.truetype(path, int(cell * 0.72))
        except OSError:
            continue
    # Pillow's own bitmap font: small, but always there.
    return ImageFont.load_default()


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    cell = int(sys.argv[2]) if len(sys.argv) == 3 else 32
    font = load_font(cell)
    ascent, descent = font.getmetrics()
    baseline = (cell - (ascent + descent)) // 2 + ascent
    sheet = Image.new("RGBA", (cell * 16, cell * 16), (255, 255, 255, 0))
    draw = ImageDraw.Draw(sheet)
    for code in range(32, 256):
        if code == 0x7F:
            continue
        try:
            character = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        left = (code % 16) * cell + 1
        top = (code // 16) * cell
        draw.text((left, top + baseline), character, font=font, fill=(255, 255, 255, 255), anchor="ls")
    sheet.save(sys.argv[1], format="TGA", compression="tga_rle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
