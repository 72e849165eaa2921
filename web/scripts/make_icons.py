#!/usr/bin/env python3
"""Draws the page's icons (favicons, the touch icon, the manifest's icons) with the application
icon's drawing. Run once after changing the drawing; the outputs in public/ are committed.
"""
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
PUBLIC = HERE.parent / "public"
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE.parent.parent / "icons"))

from make_icons import app_icon, coverage, ico, png, vee  # noqa: E402

BLUE = (0x2F, 0x5D, 0x7C)


def full_bleed(size):
    """The glyph on a square filled to the edges: platforms that mask icons (touch icons, maskable
    manifest icons) cut their own shape, and the glyph stays inside the central safe circle."""
    fg = coverage(size, vee)
    px = []
    for f in fg:
        px += [round(c * (1 - f) + 255 * f) for c in BLUE] + [255]
    return png(size, size, px)


SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
  <rect x="2.56" y="2.56" width="58.88" height="58.88" rx="14.08" fill="#2f5d7c"/>
  <path d="M17.92 17.92 32 47.36 46.08 17.92" fill="none" stroke="#fff" stroke-width="9.6" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""

if __name__ == "__main__":
    (PUBLIC / "favicon.ico").write_bytes(ico([(32, app_icon(32))]))
    (PUBLIC / "favicon.svg").write_text(SVG)
    (PUBLIC / "apple-touch-icon.png").write_bytes(full_bleed(180))
    (PUBLIC / "icon-192.png").write_bytes(full_bleed(192))
    (PUBLIC / "icon-512.png").write_bytes(full_bleed(512))
