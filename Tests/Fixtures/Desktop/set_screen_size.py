#!/usr/bin/python3
"""Sets the size of an X screen through RandR, as a user changing the resolution or
docking a laptop does: the screen's one output is given a mode of the new size (made
when the server has none of it), and the screen takes that size.

Usage: set_screen_size.py WIDTH HEIGHT (on the display DISPLAY names). Exit status 0
once the server has the screen at that size, 1 otherwise, with the reason on stderr.

xrandr cannot do it on Xvfb: a mode made with --newmode lives only as long as the
xrandr process that made it, and Xvfb offers no size but the one it started with. This
makes the mode, adds it to the output and sets it in one connection, with the RandR
library SDL's package brings (libXrandr.so.2), through ctypes.
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xrandr = ctypes.CDLL("libXrandr.so.2")

XID = ctypes.c_ulong


class ModeInfo(ctypes.Structure):
    _fields_ = [
        ("id", XID), ("width", ctypes.c_uint), ("height", ctypes.c_uint), ("dotClock", ctypes.c_ulong),
        ("hSyncStart", ctypes.c_uint), ("hSyncEnd", ctypes.c_uint), ("hTotal", ctypes.c_uint),
        ("hSkew", ctypes.c_uint), ("vSyncStart", ctypes.c_uint), ("vSyncEnd", ctypes.c_uint),
        ("vTotal", ctypes.c_uint), ("name", ctypes.c_char_p), ("nameLength", ctypes.c_uint),
        ("modeFlags", ctypes.c_ulong),
    ]


class ScreenResources(ctypes.Structure):
    _fields_ = [
        ("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong),
        ("ncrtc", ctypes.c_int), ("crtcs", ctypes.POINTER(XID)),
        ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(XID)),
        ("nmode", ctypes.c_int), ("modes", ctypes.POINTER(ModeInfo)),
    ]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = XID
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xrandr.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(ScreenResources)
xrandr.XRRGetScreenResourcesCurrent.argtypes = [ctypes.c_void_p, XID]
xrandr.XRRFreeScreenResources.argtypes = [ctypes.POINTER(ScreenResources)]
xrandr.XRRCreateMode.restype = XID
xrandr.XRRCreateMode.argtypes = [ctypes.c_void_p, XID, ctypes.POINTER(ModeInfo)]
xrandr.XRRAddOutputMode.argtypes = [ctypes.c_void_p, XID, XID]
xrandr.XRRSetCrtcConfig.argtypes = [ctypes.c_void_p, ctypes.POINTER(ScreenResources), XID, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, XID, ctypes.c_ushort, ctypes.POINTER(XID),
                                    ctypes.c_int]
xrandr.XRRSetScreenSize.argtypes = [ctypes.c_void_p, XID, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]


def fail(reason):
    sys.stderr.write("set_screen_size: %s\n" % reason)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail("usage: set_screen_size.py WIDTH HEIGHT")
    width, height = int(sys.argv[1]), int(sys.argv[2])
    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the display")
    root = x11.XDefaultRootWindow(display)
    # The mode is this connection's resource, which the server destroys with it, and
    # the screen's change with it, unless kept (RetainPermanent).
    x11.XSetCloseDownMode(display, 1)
    screen = x11.XDefaultScreen(display)
    resources = xrandr.XRRGetScreenResourcesCurrent(display, root)
    if not resources or resources.contents.ncrtc < 1 or resources.contents.noutput < 1:
        fail("the screen has no RandR output")
    r = resources.contents
    crtc, output = r.crtcs[0], r.outputs[0]
    mode = 0
    for i in range(r.nmode):
        if r.modes[i].width == width and r.modes[i].height == height:
            mode = r.modes[i].id
    if not mode:
        name = ("%dx%d" % (width, height)).encode()
        info = ModeInfo(width=width, height=height, dotClock=60 * width * height, hSyncStart=width,
                        hSyncEnd=width, hTotal=width, vSyncStart=height, vSyncEnd=height, vTotal=height,
                        name=name, nameLength=len(name))
        mode = xrandr.XRRCreateMode(display, root, ctypes.byref(info))
    xrandr.XRRAddOutputMode(display, output, mode)
    # A screen may not be smaller than what its output shows: it grows first where the
    # new mode is larger, takes the mode, then shrinks to it.
    millimetres = lambda pixels: max(1, pixels * 254 // 960)
    grown = (max(width, x11.XDisplayWidth(display, screen)), max(height, x11.XDisplayHeight(display, screen)))
    xrandr.XRRSetScreenSize(display, root, grown[0], grown[1], millimetres(grown[0]), millimetres(grown[1]))
    x11.XSync(display, 0)
    outputs = (XID * 1)(output)
    status = xrandr.XRRSetCrtcConfig(display, resources, crtc, 0, 0, 0, mode, 1, outputs, 1)
    x11.XSync(display, 0)
    xrandr.XRRSetScreenSize(display, root, width, height, millimetres(width), millimetres(height))
    x11.XSync(display, 0)
    xrandr.XRRFreeScreenResources(resources)
    x11.XCloseDisplay(display)
    if status != 0:
        fail("the server refused the mode (status %d)" % status)
    # Xlib keeps the screen's size of a connection's start: a fresh one tells the new.
    check = x11.XOpenDisplay(None)
    size = (x11.XDisplayWidth(check, 0), x11.XDisplayHeight(check, 0))
    x11.XCloseDisplay(check)
    if size != (width, height):
        fail("the screen is %dx%d" % size)


main()
