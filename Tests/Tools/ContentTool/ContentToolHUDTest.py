"""Drives ContentTool's font and HUD statements end to end: a pack built from a glyph
sheet drawn here with Pillow holds the sheet as the font's texture, the font and the
template, checked with the independent reference reader of the test fixtures; broken
descriptions fail with the line and the reason and leave no pack.

    ContentToolHUDTest.py CONTENTTOOL PAKREFERENCE
"""
import os
import sys
import tempfile

from PIL import Image, ImageDraw

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tooltest_support as support
from tooltest_support import check

TOOL = sys.argv[1]
reference = support.load_reference(sys.argv[2])


MODEL = """function Panel.onInit ( )
    log.message ( "Panel" )
end
"""

GOOD = """game Panel
model Panel Panel.lua
font Mono Mono.tga
hud Counter
component Back container 50 50 100 100
colors 000000FF FFFFFFFF 00000000
component Frames label 20 90 30 8
parent Back
text Mono 60 Frame 0
component Quit button 80 10 20 10
parent Back
text Mono 60 ""
on clicked Quit
action Quit event Panel onQuit
action Quit visible Frames 0
initial Quit
"""


def glyph_sheet(path, cell=16, alpha=True):
    """White bars of known widths: glyph i of width (i % cell) + 1 pixels, from the
    left of its cell; cell 32 (the space) stays empty."""
    mode = "RGBA" if alpha else "RGB"
    sheet = Image.new(mode, (cell * 16, cell * 16), (255, 255, 255, 0) if alpha else (0, 0, 0))
    draw = ImageDraw.Draw(sheet)
    for glyph in range(256):
        if glyph == 32:
            continue
        left = (glyph % 16) * cell
        top = (glyph // 16) * cell
        draw.rectangle([left, top + 2, left + glyph % cell, top + cell - 3], fill=(255, 255, 255, 255) if alpha else (255, 255, 255))
    sheet.save(path, format="TGA", compression="tga_rle")


def run(folder, description, images=None):
    with open(os.path.join(folder, "Test.pack"), "w") as out:
        out.write(description)
    with open(os.path.join(folder, "Panel.lua"), "w") as out:
        out.write(MODEL)
    pack = os.path.join(folder, "out", "Test.zqk")
    arguments = [os.path.join(folder, "Test.pack"), pack]
    if images:
        arguments += ["--images", images]
    status, _, errors = support.run_tool(TOOL, arguments)
    return status, errors, pack


with tempfile.TemporaryDirectory() as root:
    source = os.path.join(root, "source")
    images = os.path.join(root, "images")
    os.makedirs(source)
    os.makedirs(images)
    # The sheet is found in the --images folder when the description's folder lacks it.
    glyph_sheet(os.path.join(images, "Mono.tga"))
    status, errors, pack = run(source, GOOD, images)
    check(status == 0, "a good description builds: " + errors)
    extracted = os.path.join(root, "extracted")
    os.makedirs(extracted)
    reference.extract(pack, extracted, 0, False, 0)
    files = support.read_tree(extracted)
    for expected in ("Resources/Fonts/Mono.fnt", "Resources/Textures/Mono.tga", "Resources/HUD/Counter.hud"):
        check(expected in files, expected + " is in the pack: " + " ".join(sorted(files)))
    if "Resources/Textures/Mono.tga" in files:
        with open(os.path.join(images, "Mono.tga"), "rb") as drawn:
            check(files["Resources/Textures/Mono.tga"] == drawn.read(), "the texture is the glyph sheet unchanged")
    if "Resources/Fonts/Mono.fnt" in files:
        font = files["Resources/Fonts/Mono.fnt"]
        # The 256 widths close the static font's record: glyph i is (i % 16) + 1 pixels
        # of a 16-pixel cell wide, plus a gap of 1/16; the space 0.3.
        widths = font[-256:]
        expected = bytes(int(min(1.0, (g % 16 + 1) / 16 + 1 / 16) * 255) if g != 32 else int(0.3 * 255)
                         for g in range(256))
        check(widths == expected, "glyph widths measured from the cells: %s" % list(widths[:20]))
        check(b"Mono" in font, "the font names its texture")
    if "Resources/HUD/Counter.hud" in files:
        hud = files["Resources/HUD/Counter.hud"]
        for text in (b"Frame 0", b"Frames", b"Back", b"<23><8,2>13<2,5>Panel<2,6>onQuit", b"<4><4,6>Frames<3,1>0"):
            check(text in hud, "the template holds %r" % text)

    # Broken descriptions: exit status 1, the line and the reason, and no pack.
    no_alpha = os.path.join(source, "Flat.tga")
    glyph_sheet(no_alpha, alpha=False)
    cases = [
        ("font Mono Missing.tga\n", 3, "is not found"),
        ("font Flat Flat.tga\n", 3, "16 x 16 cells with alpha"),
        ("component Lost label 1 1 1 1\n", 3, "needs a hud above"),
        ("hud H\ntext Mono 60 x\n", 4, "needs a component above"),
        ("font Mono Mono.tga\nhud H\ncomponent A label 50 50 10 10\ntext Other 60 x\n", 6, "no font 'Other'"),
        ("hud H\ncomponent A window 50 50 10 10\n", 4, "unknown component kind"),
        ("hud H\ncomponent A label 50 50 10\n", 4, "centre and size"),
        ("hud H\ncomponent A label 50 50 10 10\nparent A\n", 5, "no container 'A'"),
        ("hud H\ncomponent A label 50 50 10 10\ncomponent B button 1 1 1 1\nparent A\n", 6, "no container 'A'"),
        ("hud H\ncomponent A label 50 50 10 10\nrange 0 10 5\n", 5, "range is for a slider"),
        ("hud H\ncomponent S slider 50 50 10 10\nrange 10 0 5\n", 5, "a larger maximum"),
        ("hud H\ncomponent A label 50 50 10 10\ncolors red 00000000 00000000\n", 5, "RRGGBBAA"),
        ("hud H\ncomponent A label 50 50 10 10\non clicked Go\n", 5, "has no event 'clicked'"),
        ("hud H\ncomponent A button 50 50 10 10\non clicked Go\n", 4, "no action 'Go'"),
        ("hud H\ncomponent A label 50 50 10 10\naction Go jump A\n", 5, "unknown command 'jump'"),
        ("hud H\ncomponent A label 50 50 10 10\naction Go visible B 1\n", 5, "no component 'B'"),
        ("hud H\ncomponent A label 50 50 10 10\naction Go call Elsewhere\n", 3, "calls an action not described"),
        ("hud H\ncomponent A label 50 50 10 10\ninitial Start\n", 3, "has no action 'Start'"),
        ("hud H\n", 3, "has no component"),
        ("hud H\ncomponent A label 50 50 10 10\nhud H\n", 5, "a second hud 'H'"),
    ]
    for body, line, reason in cases:
        broken = os.path.join(root, "broken")
        os.makedirs(broken, exist_ok=True)
        glyph_sheet(os.path.join(broken, "Mono.tga"))
        glyph_sheet(os.path.join(broken, "Flat.tga"), alpha=False)
        status, errors, pack = run(broken, "game Panel\nmodel Panel Panel.lua\n" + body)
        what = body.strip().replace("\n", " | ")
        check(status == 1, "%s: exit status %d" % (what, status))
        check("Test.pack:%d: " % line in errors and reason in errors, "%s: %s" % (what, errors.strip()))
        check(not os.path.exists(pack), what + ": no pack")

support.finish("all passed")
