#!/usr/bin/env python3
"""Writes the program icon (quarn.ico: 16, 32 and 48 pixels, 32-bit with alpha) from the program's
logo picture, a square RGBA PNG whose side is a multiple of 48."""
import struct
import sys
import zlib


def read_png_rgba(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour == 6 and interlace == 0, 'only 8-bit RGBA without interlace'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def shrink(width, rows, side):
    """Box filter over premultiplied colour: each target pixel averages a square of source pixels."""
    k = width // side
    out = []
    for ty in range(side):
        line = []
        for tx in range(side):
            r = g = b = a = 0
            for y in range(ty * k, ty * k + k):
                row = rows[y]
                for x in range(tx * k, tx * k + k):
                    pr, pg, pb, pa = row[x * 4:x * 4 + 4]
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
            n = k * k
            line.append((r // a, g // a, b // a, round(a / n)) if a else (0, 0, 0, 0))
        out.append(line)
    return out


def icon_entry(pixels, side):
    header = struct.pack('<IiiHHIIiiII', 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_stride = ((side + 31) // 32) * 4
    mask = b''
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def main():
    source, target = sys.argv[1], sys.argv[2]
    width, height, rows = read_png_rgba(source)
    assert width == height and width % 48 == 0, 'the logo must be square with a side that 48 divides'
    sides = (16, 32, 48)
    entries = [icon_entry(shrink(width, rows, s), s) for s in sides]
    out = struct.pack('<HHH', 0, 1, len(sides))
    offset = 6 + 16 * len(sides)
    for side, entry in zip(sides, entries):
        out += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(entry), offset)
        offset += len(entry)
    out += b''.join(entries)
    open(target, 'wb').write(out)


if __name__ == '__main__':
    main()
