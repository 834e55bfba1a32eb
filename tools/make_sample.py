#!/usr/bin/env python3
"""Writes the sample image: a 640 x 480 32-bit BMP with colour ramps."""
import os
import struct
import sys

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'sample.bmp'
    width, height = 640, 480
    pixels = bytearray()
    for y in range(height):          # bottom row first
        for x in range(width):
            band = (y * 4) // height
            t = x * 255 // (width - 1)
            colour = [(t, 0, 0), (0, t, 0), (0, 0, t), (t, t, t)][band]
            ripple = ((x // 40 + y // 40) & 1) * 24
            b, g, r = (min(255, c + ripple) for c in colour)
            pixels += bytes((b, g, r, 0))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    head = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, 'wb') as f:
        f.write(head + info + pixels)

if __name__ == '__main__':
    main()
