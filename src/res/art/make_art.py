#!/usr/bin/env python3
"""Draws the program's pictures as SVG and renders each to a PNG of its exact size.

Run from anywhere: python3 src/res/art/make_art.py. Needs rsvg-convert (librsvg2-bin). The pictures
are opaque (24-bit RGB, as the dialogs expect); the icon keeps its alpha.
One style for all: a deep blue face with a lighter top, white line glyphs in a ring, white labels.
"""
import math
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "DejaVu Sans"
BLUE_TOP, BLUE_BOTTOM, BLUE_EDGE = "#2a6fa8", "#123f66", "#0b2a45"
PRESS_TOP, PRESS_BOTTOM = "#0f3556", "#1d5a8e"
ACCENT = "#f2a531"
GREEN = "#2e9d4a"


def svg(w, h, body, defs="", view=None):
    vw, vh = view or (w, h)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {vw} {vh}">'
            f"<defs>{defs}</defs>{body}</svg>\n")


def gradient(name, top, bottom):
    return (f'<linearGradient id="{name}" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')


def gear(cx, cy, r_out, r_in, teeth, hole):
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = r_out if (i % 4) in (1, 2) else r_in
        pts.append(f"{cx + r * math.cos(a):.1f},{cy + r * math.sin(a):.1f}")
    return (f'<polygon points="{" ".join(pts)}" fill="white"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{hole}" fill="{BLUE_BOTTOM}"/>')


# ---- glyphs, drawn in a 56 x 56 box centred on (cx, cy), white on the blue face ----

def glyph_download(cx, cy):
    # a chip with pins and an arrow into it
    x, y = cx - 14, cy - 4
    pins = "".join(f'<rect x="{x + 4 + i * 8}" y="{y + 22}" width="3" height="6" fill="white"/>' for i in range(3))
    pins += "".join(f'<rect x="{x + 4 + i * 8}" y="{y - 6}" width="3" height="6" fill="white"/>' for i in range(3))
    return (f'<rect x="{x}" y="{y}" width="28" height="22" rx="3" fill="white"/>'
            f'<rect x="{x + 6}" y="{y + 5}" width="16" height="12" rx="1" fill="{BLUE_BOTTOM}"/>{pins}'
            f'<path d="M{cx} {cy - 26} v14 M{cx - 7} {cy - 18} l7 7 l7 -7" stroke="{ACCENT}" stroke-width="4" '
            f'fill="none" stroke-linecap="round" stroke-linejoin="round"/>')


def glyph_setup(cx, cy):
    return gear(cx - 3, cy + 2, 17, 12, 8, 6) + (
        f'<path d="M{cx + 8} {cy - 18} h14 M{cx + 8} {cy - 10} h14" stroke="{ACCENT}" stroke-width="3.5" '
        f'stroke-linecap="round"/>')


def glyph_support(cx, cy):
    # a headset
    return (f'<path d="M{cx - 16} {cy + 4} v-4 a16 16 0 0 1 32 0 v4" stroke="white" stroke-width="4" fill="none"/>'
            f'<rect x="{cx - 21}" y="{cy}" width="9" height="15" rx="3" fill="white"/>'
            f'<rect x="{cx + 12}" y="{cy}" width="9" height="15" rx="3" fill="white"/>'
            f'<path d="M{cx + 16} {cy + 15} q0 8 -12 8" stroke="white" stroke-width="3" fill="none"/>'
            f'<circle cx="{cx - 4}" cy="{cy + 23}" r="3.5" fill="{ACCENT}"/>')


# The main menu's buttons are 239 x 41 dialog units: 359 x 67 pixels with the dialog font's 6 x 13 base
# units. They draw their 359 x 77 pictures 1:1 from the top, so everything lives in the top 67 rows and
# the rest is the dialog's white.
BUTTON_W, BUTTON_H, BUTTON_SHOWN = 359, 77, 67


def button(label, glyph, pressed):
    w, h, shown = BUTTON_W, BUTTON_H, BUTTON_SHOWN
    d = 2 if pressed else 0
    top, bottom = (PRESS_TOP, PRESS_BOTTOM) if pressed else (BLUE_TOP, BLUE_BOTTOM)
    defs = gradient("face", top, bottom)
    body = (f'<rect width="{w}" height="{h}" fill="white"/>'
            f'<rect x="1.5" y="1.5" width="{w - 3}" height="{shown - 3}" rx="11" fill="url(#face)" '
            f'stroke="{BLUE_EDGE}" stroke-width="2"/>')
    if not pressed:
        body += f'<path d="M13 4.5 H{w - 13}" stroke="white" stroke-opacity="0.35" stroke-width="2"/>'
    else:
        body += (f'<rect x="3.5" y="3.5" width="{w - 7}" height="{shown - 7}" rx="9" fill="none" stroke="black" '
                 f'stroke-opacity="0.35" stroke-width="3"/>')
    cx, cy = 40 + d, shown // 2 + d
    body += f'<circle cx="{cx}" cy="{cy}" r="25" fill="none" stroke="white" stroke-opacity="0.5" stroke-width="2"/>'
    body += f'<g transform="translate({cx} {cy}) scale(0.9) translate({-cx} {-cy})">{glyph(cx, cy)}</g>'
    body += (f'<text x="{80 + d}" y="{shown // 2 + 8 + d}" font-family="{FONT}" font-weight="bold" '
             f'font-size="23" fill="white">{label}</text>')
    return svg(w, h, body, defs)


# The Support dialog draws a black 20 x 20 dialog-unit frame at 243,52 over its header picture (at 7,7):
# with 6 x 13 base units, the 30 x 33 pixels at 354,74 of the picture. A code to scan sits in it, so the
# frame is its border.
CODE_X, CODE_Y, CODE_W, CODE_H = 354, 74, 30, 33


def scan_code(x, y, w, h):
    # A 25 x 25 code of one-pixel modules on white: three finder squares and fixed, random-looking data.
    n = 25
    ox, oy = x + (w - n) // 2, y + (h - n) // 2
    dark = set()
    for fx, fy in [(0, 0), (n - 7, 0), (0, n - 7)]:
        for i in range(7):
            for j in range(7):
                ring = max(abs(i - 3), abs(j - 3))
                if ring != 2:
                    dark.add((fx + i, fy + j))
    seed = 0x5EED
    for j in range(n):
        for i in range(n):
            in_finder = (i < 8 and j < 8) or (i >= n - 8 and j < 8) or (i < 8 and j >= n - 8)
            if in_finder:
                continue
            if i == 6 or j == 6:  # timing lines
                if (i + j) % 2 == 0:
                    dark.add((i, j))
                continue
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if (seed >> 16) & 1:
                dark.add((i, j))
    cells = "".join(f'<rect x="{ox + i}" y="{oy + j}" width="1" height="1"/>' for i, j in sorted(dark))
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="white"/>'
            f'<g fill="{BLUE_EDGE}" shape-rendering="crispEdges">{cells}</g>')


def support_header():
    w, h = 491, 121
    defs = gradient("face", BLUE_TOP, BLUE_BOTTOM)
    body = (f'<rect width="{w}" height="{h}" fill="white"/>'
            f'<rect x="1.5" y="1.5" width="{w - 3}" height="{h - 3}" rx="12" fill="url(#face)" '
            f'stroke="{BLUE_EDGE}" stroke-width="2"/>'
            f'<circle cx="62" cy="60" r="38" fill="none" stroke="white" stroke-opacity="0.5" stroke-width="2"/>')
    body += f'<g transform="translate(62 60) scale(1.4) translate(-62 -60)">{glyph_support(62, 60)}</g>'
    body += (f'<text x="122" y="56" font-family="{FONT}" font-weight="bold" font-size="34" fill="white">'
             f'Contact Us</text>'
             f'<text x="124" y="86" font-family="{FONT}" font-size="14" fill="white">'
             f'Help with your matrix switcher</text>'
             f'<rect x="124" y="97" width="60" height="4" rx="2" fill="{ACCENT}"/>')
    body += scan_code(CODE_X, CODE_Y, CODE_W, CODE_H)
    body += (f'<text x="{CODE_X + CODE_W + 9}" y="{CODE_Y + 14}" font-family="{FONT}" font-size="11" '
             f'fill="white">Scan for</text>'
             f'<text x="{CODE_X + CODE_W + 9}" y="{CODE_Y + 28}" font-family="{FONT}" font-size="11" '
             f'fill="white">the manual</text>')
    return svg(w, h, body, defs)


def support_card():
    w, h = 271, 183
    items = ["Device name and unit name", "Boot loader and firmware", "versions (Step 1 and 2)",
             "The link: USB, RS232, TCP/IP", "The text in the status line"]
    body = (f'<rect width="{w}" height="{h}" fill="white"/>'
            f'<rect x="1.5" y="1.5" width="{w - 3}" height="{h - 3}" rx="10" fill="#eef4fa" '
            f'stroke="{BLUE_EDGE}" stroke-width="2"/>'
            f'<rect x="1.5" y="1.5" width="{w - 3}" height="34" rx="10" fill="{BLUE_BOTTOM}"/>'
            f'<rect x="1.5" y="24" width="{w - 3}" height="12" fill="{BLUE_BOTTOM}"/>'
            f'<text x="14" y="25" font-family="{FONT}" font-weight="bold" font-size="15" fill="white">'
            f'Before you call, note:</text>')
    y = 60
    for i, text in enumerate(items):
        follow_on = i == 2
        if not follow_on:
            body += tick_path(14, y - 13, 0.75)
        body += (f'<text x="38" y="{y}" font-family="{FONT}" font-size="13" fill="{BLUE_EDGE}">{text}</text>')
        y += 18 if i == 1 else 26
    return svg(w, h, body)


def tick_path(x, y, s):
    return (f'<g transform="translate({x} {y}) scale({s})"><circle cx="12" cy="10" r="10" fill="{GREEN}"/>'
            f'<path d="M6.5 10.5 l3.8 3.8 l7.2 -8" stroke="white" stroke-width="2.8" fill="none" '
            f'stroke-linecap="round" stroke-linejoin="round"/></g>')


def tick():
    w, h = 25, 20
    return svg(w, h, f'<rect width="{w}" height="{h}" fill="white"/>' + tick_path(2.5, 0, 1.0))


def panel(w, h, inner, caption):
    defs = gradient("face", "#f4f8fc", "#dce8f3")
    body = (f'<rect width="{w}" height="{h}" fill="white"/>'
            f'<rect x="1.5" y="1.5" width="{w - 3}" height="{h - 3}" rx="10" fill="url(#face)" '
            f'stroke="{BLUE_EDGE}" stroke-width="2"/>{inner}'
            f'<text x="{w / 2}" y="{h - 11}" text-anchor="middle" font-family="{FONT}" font-weight="bold" '
            f'font-size="12" fill="{BLUE_EDGE}">{caption}</text>')
    return svg(w, h, body, defs)


def unit_box(x, y, w, h):
    ports = "".join(f'<rect x="{x + 8 + i * ((w - 16) / 8):.1f}" y="{y + h - 11}" width="{(w - 16) / 8 - 3:.1f}" '
                    f'height="6" rx="1" fill="{ACCENT}"/>' for i in range(8))
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="5" fill="{BLUE_BOTTOM}" stroke="{BLUE_EDGE}"/>'
            f'<text x="{x + 5}" y="{y + 15}" font-family="{FONT}" font-weight="bold" font-size="8.5" '
            f'fill="white">VQ-VELKOR9</text>{ports}')


def pc_box(x, y):
    return (f'<rect x="{x}" y="{y}" width="44" height="32" rx="3" fill="white" stroke="{BLUE_EDGE}" '
            f'stroke-width="2.5"/><rect x="{x + 5}" y="{y + 5}" width="34" height="22" fill="{BLUE_TOP}"/>'
            f'<path d="M{x + 14} {y + 40} h16 M{x + 22} {y + 32} v8" stroke="{BLUE_EDGE}" stroke-width="3"/>')


def connection_picture():
    w, h = 160, 120
    inner = pc_box(12, 14) + unit_box(84, 20, 66, 40)
    # three links: USB, RS232, network
    for i, (name, dash) in enumerate([("USB", ""), ("RS232", "5 3"), ("TCP/IP", "2 3")]):
        y = 64 + i * 13
        inner += (f'<path d="M34 58 V{y} H117 V60" stroke="{BLUE_EDGE}" stroke-width="2" fill="none" '
                  f'stroke-dasharray="{dash}"/>'
                  f'<text x="60" y="{y - 3}" font-family="{FONT}" font-size="8" fill="{BLUE_EDGE}">{name}</text>')
    return panel(w, h, inner, "Connection port")


def file_picture():
    w, h = 160, 120
    inner = (f'<path d="M48 12 h44 l18 18 v62 h-62 z" fill="white" stroke="{BLUE_EDGE}" stroke-width="2.5"/>'
             f'<path d="M92 12 v18 h18" fill="#dce8f3" stroke="{BLUE_EDGE}" stroke-width="2"/>'
             f'<rect x="58" y="44" width="30" height="26" rx="3" fill="{BLUE_BOTTOM}"/>'
             + "".join(f'<rect x="{62 + i * 8}" y="39" width="3" height="5" fill="{BLUE_BOTTOM}"/>'
                       f'<rect x="{62 + i * 8}" y="70" width="3" height="5" fill="{BLUE_BOTTOM}"/>' for i in range(3))
             + f'<rect x="82" y="74" width="34" height="14" rx="3" fill="{ACCENT}"/>'
             f'<text x="99" y="85" text-anchor="middle" font-family="{FONT}" font-weight="bold" font-size="10" '
             f'fill="white">.vqf</text>')
    return panel(w, h, inner, "Firmware image")


def progress_picture():
    w, h = 160, 120
    inner = pc_box(12, 14) + unit_box(84, 20, 66, 40)
    inner += (f'<path d="M60 30 h20 M74 24 l6 6 l-6 6" stroke="{ACCENT}" stroke-width="3.5" fill="none" '
              f'stroke-linecap="round" stroke-linejoin="round"/>'
              f'<rect x="14" y="74" width="132" height="14" rx="4" fill="white" stroke="{BLUE_EDGE}" '
              f'stroke-width="2"/><rect x="17" y="77" width="84" height="8" rx="2" fill="{GREEN}"/>')
    return panel(w, h, inner, "Writing the unit")


# The program icon is 32 x 32, the size an icon control shows it at (the About box's 21 x 20 dialog
# units); it is drawn on a 48-unit grid.
ICON = 32


def icon():
    w = h = 48
    defs = gradient("face", BLUE_TOP, BLUE_BOTTOM)
    body = (f'<rect x="1" y="1" width="46" height="46" rx="9" fill="url(#face)" stroke="{BLUE_EDGE}" '
            f'stroke-width="2"/>')
    ys = [12, 24, 36]
    for a, b in [(0, 2), (1, 0), (2, 1)]:  # three inputs routed across to three outputs
        body += f'<path d="M11 {ys[a]} C24 {ys[a]} 24 {ys[b]} 37 {ys[b]}" stroke="white" stroke-width="2.5" fill="none"/>'
    for y in ys:
        body += f'<circle cx="10" cy="{y}" r="3.5" fill="white"/><circle cx="38" cy="{y}" r="3.5" fill="{ACCENT}"/>'
    return svg(ICON, ICON, body, defs, view=(w, h))


PICTURES = {
    # id: (drawing, width, height, opaque)
    136: (button("Firmware Download", glyph_download, False), 359, 77, True),
    146: (button("Firmware Download", glyph_download, True), 359, 77, True),
    147: (button("Setup", glyph_setup, False), 359, 77, True),
    148: (button("Setup", glyph_setup, True), 359, 77, True),
    159: (button("Support", glyph_support, False), 359, 77, True),
    160: (button("Support", glyph_support, True), 359, 77, True),
    173: (support_header(), 491, 121, True),
    174: (support_card(), 271, 183, True),
    135: (file_picture(), 160, 120, True),
    138: (progress_picture(), 160, 120, True),
    158: (connection_picture(), 160, 120, True),
    161: (tick(), 25, 20, True),
    128: (icon(), ICON, ICON, False),
}


def colour_type(path):
    with open(path, "rb") as f:
        return f.read(26)[25]


def write_qrc():
    # Each picture is ":/res/<id>.png" in the program.
    lines = ['<RCC>', '  <qresource prefix="/res">']
    lines += [f'    <file>{pid}.png</file>' for pid in sorted(PICTURES)]
    lines += ['  </qresource>', '</RCC>', '']
    with open(os.path.join(HERE, "art.qrc"), "w") as f:
        f.write("\n".join(lines))


def main():
    write_qrc()
    for pid, (drawing, w, h, opaque) in PICTURES.items():
        svg_path = os.path.join(HERE, f"{pid}.svg")
        png_path = os.path.join(HERE, f"{pid}.png")
        with open(svg_path, "w") as f:
            f.write(drawing)
        subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", png_path, svg_path], check=True)
        # rsvg-convert writes a drawing without any transparency as 24-bit RGB.
        if opaque and colour_type(png_path) != 2:
            raise SystemExit(f"{png_path}: expected an opaque RGB image")


if __name__ == "__main__":
    main()
