#!/usr/bin/env python3
"""Draws Velmora's icon (a rack with three modules and their status lamps, as in the Qt front-end)
and writes it as a Windows .ico file holding 48, 32 and 16 pixel images, each in 16 colours,
256 colours and 24-bit colour, so that Windows picks the best fit for every place it shows it.

The Linux desktop takes the same picture as PNG files of one size each, for the icon theme.

usage: make_icon.py OUTPUT.ico
       make_icon.py OUTPUT.png SIZE
"""
import struct
import sys
import zlib

OUTLINE = (40, 48, 60)
RACK = (96, 110, 128)
MODULE = (220, 226, 232)
LAMPS = [(70, 200, 90), (70, 200, 90), (240, 180, 40)]

# The 16 colours every Windows display has had since VGA.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def inside_rounded(x, y, left, top, width, height, radius):
    if x < left or y < top or x >= left + width or y >= top + height:
        return False
    # Distance from the nearest corner's centre, only in the corner squares.
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside(x, y, left, top, width, height):
    return left <= x < left + width and top <= y < top + height


def draw(size):
    """Rows of (r, g, b) or None for transparent, top row first."""
    unit = size / 16.0
    pen = max(1.0, unit)
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = px + 0.5, py + 0.5
            colour = None
            if inside_rounded(x, y, 0.5 * unit, 2.5 * unit, 15 * unit, 11 * unit, unit):
                colour = OUTLINE
                if inside_rounded(x, y, 0.5 * unit + pen, 2.5 * unit + pen, 15 * unit - 2 * pen,
                                  11 * unit - 2 * pen, max(0.0, unit - pen)):
                    colour = RACK
            for i in range(3):
                mx, my = (2 + 4.5 * i) * unit, 4 * unit
                if inside(x, y, mx, my, 3.5 * unit, 8 * unit):
                    colour = MODULE
                    if inside(x, y, mx + unit, my + unit, 1.5 * unit, 1.5 * unit):
                        colour = LAMPS[i]
            row.append(colour)
        pixels.append(row)
    return pixels


# The 16-colour images keep each part's hue rather than the numerically nearest grey.
VGA_CHOICE = {OUTLINE: 0, RACK: 8, MODULE: 7, LAMPS[0]: 10, LAMPS[2]: 11}


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def dib(pixels, bits):
    size = len(pixels)
    if bits == 4:
        palette = VGA
    elif bits == 8:
        palette = sorted({c for row in pixels for c in row if c is not None})
        palette += [(0, 0, 0)] * (256 - len(palette))
    else:
        palette = []
    colour_rows = []
    mask_rows = []
    for row in reversed(pixels):  # bottom-up
        if bits == 24:
            data = b"".join(bytes((c or (0, 0, 0))[::-1]) for c in row)
        else:
            if bits == 4:
                indices = [0 if c is None else VGA_CHOICE[c] for c in row]
            else:
                indices = [0 if c is None else nearest(c, palette) for c in row]
            if bits == 8:
                data = bytes(indices)
            else:
                data = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        colour_rows.append(padded(data))
        mask = bytearray((size + 7) // 8)
        for i, c in enumerate(row):
            if c is None:
                mask[i // 8] |= 0x80 >> (i % 8)
        mask_rows.append(padded(bytes(mask)))
    image = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0,
                         len(b"".join(colour_rows)), 0, 0, len(palette), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + image


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + b"".join(bytes((*c, 255)) if c else b"\0\0\0\0" for c in row)
                   for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if sys.argv[1].endswith(".png"):
        with open(sys.argv[1], "wb") as out:
            out.write(png(draw(int(sys.argv[2]))))
        return
    images = []
    for size in (48, 32, 16):
        pixels = draw(size)
        for bits in (4, 8, 24):
            images.append((size, bits, dib(pixels, bits)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(data for _, _, data in images))


if __name__ == "__main__":
    main()
