#!/usr/bin/env python3
"""Draws the application icons (a white "V" on a blue-grey rounded square) and the tray glyph.

Run once after changing the drawing; the outputs are committed.
"""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def png(width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(size, inside, samples=4):
    """Anti-aliased coverage of a shape given as inside(x, y) in unit coordinates."""
    out = []
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    if inside((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size):
                        hits += 1
            out.append(hits / (samples * samples))
    return out


def rounded_square(u, v, r=0.22, m=0.04):
    x, y = min(u - m, 1 - m - u), min(v - m, 1 - m - v)
    if x < 0 or y < 0:
        return False
    if x >= r or y >= r:
        return True
    return math.hypot(r - x, r - y) <= r


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def vee(u, v, w=0.075):
    return min(seg_dist(u, v, 0.28, 0.28, 0.5, 0.74), seg_dist(u, v, 0.72, 0.28, 0.5, 0.74)) <= w


def app_icon(size):
    bg = coverage(size, rounded_square)
    fg = coverage(size, vee)
    px = []
    for b, f in zip(bg, fg):
        r, g, bl = 0x2F, 0x5D, 0x7C
        r, g, bl = (round(c * (1 - f) + 255 * f) for c in (r, g, bl))
        px += [r, g, bl, round(255 * b)]
    return png(size, size, px)


def tray_icon(size=44):
    # A dark glyph with a light rim: readable on light and on dark panels alike.
    glyph = coverage(size, lambda u, v: vee(u, v, 0.09))
    rim = coverage(size, lambda u, v: vee(u, v, 0.14))
    px = []
    for g, r in zip(glyph, rim):
        shade = round(0x22 * g + 0xF2 * (1 - g))
        px += [shade, shade, shade, round(255 * max(g, r))]
    return png(size, size, px)


def ico(entries):
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    dirs, blobs = b"", b""
    for size, data in entries:
        dirs += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + dirs + blobs


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


if __name__ == "__main__":
    i32, i128, i256 = app_icon(32), app_icon(128), app_icon(256)
    (HERE / "32x32.png").write_bytes(i32)
    (HERE / "128x128.png").write_bytes(i128)
    (HERE / "icon.png").write_bytes(i256)
    (HERE / "icon.ico").write_bytes(ico([(32, i32), (128, i128), (256, i256)]))
    (HERE / "icon.icns").write_bytes(icns([(b"ic07", i128), (b"ic08", i256)]))
    (HERE / "tray.png").write_bytes(tray_icon())
