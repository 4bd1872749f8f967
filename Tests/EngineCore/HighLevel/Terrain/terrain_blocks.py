#!/usr/bin/python3
# Terrain data blocks written and read independently of the engine, from the record
# tables of the block, its chunks, geometry and mask maps, layers and chunk tree.
#   write VERSION PATH   writes a block of that version: a 2 x 2 grid of 8-unit chunks
#                        with one anchor each, a modifier over chunks 2 and 3, one
#                        layer of each kind and (from 12) a one-root tree over the four.
#   dump PATH            decodes a version-36 block field by field and prints it.
import struct
import sys


class Writer:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v): self.b += struct.pack('<B', v); return self
    def i8(self, v): self.b += struct.pack('<b', v); return self
    def u16(self, v): self.b += struct.pack('<H', v); return self
    def u32(self, v): self.b += struct.pack('<I', v); return self
    def f32(self, *vs):
        for v in vs:
            self.b += struct.pack('<f', v)
        return self
    def text(self, s):
        self.u32(len(s)); self.b += s.encode(); return self
    def section(self, w):
        self.u32(len(w.b)); self.b += w.b; return self


def chunk_box(c):
    col, row = c % 2, c // 2
    return (col * 8.0, 0.0, row * 8.0), (col * 8.0 + 8.0, 1.0 + c, row * 8.0 + 8.0)


def chunk_record(w, c, v):
    lo, hi = chunk_box(c)
    w.u32(0x11E)  # modified bits and one more
    w.f32(lo[0] + 4.0, 0.0, lo[2] + 4.0).f32(*lo).f32(*hi)
    # Geometry map record: version 1, size 3, unit 4, flags 0 (float heights), reserved.
    w.u8(1).u8(3).u8(4).u8(0).u8(0).u16(9)
    for cell in range(9):
        w.f32(0.25 * cell + c).i8(0).i8(0)
    w.text('A%d' % c).text('N%d' % c)
    if v >= 18:
        w.text('L%d' % c)
    w.u32(1).u32(0).u32(1)  # one entry: layer 0, one anchor
    w.f32(1.0, 0.5, 2.0 + c)
    for b in (127, 0, 0, 0, 127, 0, 0, 0, 127):
        w.i8(b)
    if v < 30:
        w.u8(200).u32(0x10203000)
    else:
        w.u32(0x102030C8)


def block(v):
    w = Writer().u8(v)
    chunks = Writer()
    if v <= 10:
        chunks.u16(4)
    else:
        # A box and grid that the reader must not keep.
        chunks.f32(-99, -99, -99).f32(99, 99, 99).u16(4).u16(7).u16(7)
        if v >= 31:
            chunks.u8(16)
        if v >= 34:
            chunks.u16(512)
    for c in range(4):
        chunk_record(chunks, c, v)
    w.section(chunks)

    mods = Writer().u16(1).u8(3).u8(1)
    if v >= 19:
        mods.u8(7)
    mods.f32(2.5)
    if v >= 14:
        mods.f32(0.25)
    mods.f32(-1, 5, 0.1, 0.9).f32(*range(8))
    if v >= 10:
        mods.u8(0).u8(0)
    mods.u16(2)
    for c in (2, 3):
        mods.u16(c)
        if v >= 13:
            mods.u8(2).u8(1).u8(2).u8(3).u8(4)
    w.section(mods)

    mat = Writer()
    if v >= 4:
        if v >= 26:
            mat.u32(0x11223344)
        mat.u32(0x55667788).u32(0x99AABBCC).u32(0xDDEEFF00)
    mat.u16(1).u8(1)
    if v >= 6:
        mat.u8(2)
    mat.u8(0).text('albedo').text('normal').f32(0.5, 0.5).f32(2, 2)
    if v <= 3:
        mat.u32(0).u32(0).u32(0)
    if v >= 7:
        mat.f32(0, 0.1, 0.2)
    if v >= 8:
        mat.f32(0.3)
    if v >= 24:
        mat.f32(1, 2, 3, 4).f32(0.5)
    if v >= 25:
        mat.u16(3)
    mat.u16(1).u16(0)
    if v >= 28:
        mat.u8(0)
    if v >= 15:
        mat.text('stone')
    if v >= 16:
        mat.u32(0xFF0000FF)
    w.section(mat)

    veg = Writer().u16(1).u8(0).u8(0).u32(0xFFFFFFFF).f32(1.5, 2.5).f32(30, 0.5, 1)
    if v >= 2:
        veg.f32(0, 0.2)
    if v >= 21:
        veg.f32(0.8, 1)
    if v >= 29:
        veg.f32(0, 1, 2, 3)
    if v >= 3:
        veg.f32(0.1, 0.2)
    if v >= 20:
        veg.f32(0.3, 0.4)
    if v >= 33:
        veg.f32(0.5)
    veg.text('').u16(1).u16(1)
    if v >= 27:
        veg.u8(0)
    if v >= 36:
        veg.text('grass')
    w.section(veg)

    if v >= 32:
        road = Writer().u16(1).text('road').u8(0).u8(0).text('').text('').f32(0).u32(0xFFFFFFFF)
        if v >= 35:
            road.f32(1, 2)
        road.u16(1).u8(0).u16(2).f32(0, 0, 0).f32(16, 0, 16).u16(1).u16(0)
        w.section(road)

    if v >= 12:
        tree = Writer().u16(1).u16(0).u16(5)
        tree.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0x1E).f32(0, 0, 0).f32(16, 4, 16).text('RA').text('RN')
        if v > 17:
            tree.text('RL')
        tree.u32(1).u32(2).u32(3).u32(4)
        for c in range(4):
            tree.u32(0).u32(c).u32(0x04 if c == 1 else 0)
        w.section(tree)

    if v >= 17:
        w.u32(0x25)
    return bytes(w.b)


class Reader:
    def __init__(self, b):
        self.b = b
        self.at = 0

    def take(self, fmt):
        vs = struct.unpack_from('<' + fmt, self.b, self.at)
        self.at += struct.calcsize('<' + fmt)
        return vs if len(vs) > 1 else vs[0]

    def text(self):
        n = self.take('I')
        s = self.b[self.at:self.at + n].decode()
        self.at += n
        return s

    def section(self):
        n = self.take('I')
        r = Reader(self.b[self.at:self.at + n])
        self.at += n
        return r

    def done(self):
        assert self.at == len(self.b), 'bytes left: %d' % (len(self.b) - self.at)


def fmt(*vs):
    return ' '.join('%g' % v for v in vs)


def mask(r):
    size = r.take('B')
    r.at += size * size
    return size


def dump(path):
    r = Reader(open(path, 'rb').read())
    out = ['version %d' % r.take('B')]
    s = r.section()
    lo, hi = s.take('3f'), s.take('3f')
    n, width, height, size, tex = s.take('HHHBH')
    out.append('box %s %s grid %d %d chunks %d size %d texture %d' % (fmt(*lo), fmt(*hi), width, height, n, size, tex))
    for c in range(n):
        flags = s.take('I')
        pos, blo, bhi = s.take('3f'), s.take('3f'), s.take('3f')
        gver, gsize, unit, gflags, _ = s.take('5B')
        base = s.take('f') if gflags & 3 else 0.0
        cells = s.take('H')
        heights = []
        for k in range(cells):
            if gflags & 1:
                heights.append(base + s.take('B') / 100.0)
            elif gflags & 2:
                heights.append(base + s.take('H') / 100.0)
            else:
                heights.append(s.take('f'))
            i, j = k % gsize, k // gsize
            if not (gflags & 8) or i in (0, gsize - 1) or j in (0, gsize - 1):
                s.take('bb')
        names = [s.text() for _ in range(3)]
        entries = []
        for e in range(s.take('I')):
            key, count = s.take('II')
            for a in range(count):
                s.take('3f'); s.take('9b'); s.take('I')
            entries.append('%d:%d' % (key, count))
        out.append('chunk %d flags %x pos %s map %d %d %x heights %s names %s entries %s' % (
            c, flags, fmt(*pos), gver, gsize, gflags, fmt(*(round(h, 2) for h in heights)), ','.join(names),
            ' '.join(entries)))
    s.done()
    s = r.section()
    for m in range(s.take('H')):
        typ, op, extra = s.take('BBB')
        values = s.take('14f')
        slots = []
        for k in range(2):
            t = s.take('B')
            slots.append('%d:%s' % (t, s.text() if t else ''))
        affected = []
        for a in range(s.take('H')):
            c = s.take('H')
            affected.append('%d/%d' % (c, mask(s)))
        out.append('modifier %d %d %d %s slots %s affected %s' % (typ, op, extra, fmt(*values), ' '.join(slots),
                                                               ' '.join(affected)))
    s.done()
    s = r.section()
    out.append('colours %08x %08x %08x %08x' % s.take('IIII'))
    for l in range(s.take('H')):
        extra, op, flags = s.take('BBB')
        names = [s.text(), s.text()]
        s.take('4f'); s.take('4f'); s.take('4f'); s.take('f'); s.take('H')
        chunks = ['%d/%d' % (s.take('H'), mask(s)) for _ in range(s.take('H'))]
        name = s.text()
        colour = s.take('I')
        out.append('material %s %s chunks %s name %s colour %08x' % (names[0], names[1], ' '.join(chunks), name, colour))
    s.done()
    s = r.section()
    for l in range(s.take('H')):
        typ, flags, colour = s.take('BBI')
        values = s.take('2f') + s.take('3f')
        s.take('4f'); s.take('4f'); s.take('5f')
        resource = s.text() if typ in (0, 1) else '-'
        chunks = ['%d/%d' % (s.take('H'), mask(s)) for _ in range(s.take('H'))]
        out.append('vegetation %d %s resource "%s" chunks %s name %s' % (typ, fmt(*values), resource,
                                                                         ' '.join(chunks), s.text()))
    s.done()
    s = r.section()
    for l in range(s.take('H')):
        name = s.text()
        s.take('BB'); s.text(); s.text(); s.take('fIff')
        curves = []
        for c in range(s.take('H')):
            s.take('B')
            curves.append(str(len([s.take('3f') for _ in range(s.take('H'))])))
        keys = [str(s.take('H')) for _ in range(s.take('H'))]
        out.append('road %s curves %s keys %s' % (name, ','.join(curves), ','.join(keys)))
    s.done()
    s = r.section()
    roots = [str(s.take('H')) for _ in range(s.take('H'))]
    nodes = []
    for k in range(s.take('H')):
        parent, chunk, flags = s.take('III')
        if chunk == 0xFFFFFFFF:
            box = s.take('3f') + s.take('3f')
            names = [s.text() for _ in range(3)]
            children = s.take('4I')
            nodes.append('inner(%s|%s|%s)' % (fmt(*box), ','.join(names), ','.join(map(str, children))))
        else:
            nodes.append('leaf(%d)' % chunk)
    s.done()
    out.append('tree roots %s nodes %s' % (','.join(roots), ' '.join(nodes)))
    out.append('flags %x' % r.take('I'))
    r.done()
    print('\n'.join(out))


if sys.argv[1] == 'write':
    open(sys.argv[3], 'wb').write(block(int(sys.argv[2])))
elif sys.argv[1] == 'dump':
    dump(sys.argv[2])
