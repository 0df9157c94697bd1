#!/usr/bin/env python3
"""Draws the client's built-in images and writes them as 8-bit RGBA PNG files.

    python3 tools/make_images.py [output directory, default app/images]

The artwork is made from simple shapes here so that the files can be drawn again after
a change; the build compiles the PNG files into the program. Output is deterministic.
"""

import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4


def png_bytes(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


class canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [[fill for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, color, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        r, g, b, a = color
        a = a * min(coverage, 1.0) / 255.0
        dr, dg, db, da = self.pixels[y][x]
        da = da / 255.0
        out_a = a + da * (1 - a)
        if out_a <= 0:
            return
        mix = lambda s, d: round((s * a + d * da * (1 - a)) / out_a)
        self.pixels[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), round(out_a * 255))

    def shape(self, inside, color):
        """Covers every pixel by the share of its sub-samples for which inside(x, y) holds."""
        step = 1.0 / SUPERSAMPLE
        for y in range(self.height):
            for x in range(self.width):
                hits = 0
                for sy in range(SUPERSAMPLE):
                    for sx in range(SUPERSAMPLE):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                self.blend(x, y, color, hits / (SUPERSAMPLE * SUPERSAMPLE))

    def rows(self):
        return self.pixels


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def box(x1, y1, x2, y2):
    return lambda x, y: x1 <= x < x2 and y1 <= y < y2


def icon_heart():
    c = canvas(17, 17)
    red = (214, 40, 48, 255)
    heart = lambda x, y: disc(5.5, 6.5, 3.6)(x, y) or disc(11.5, 6.5, 3.6)(x, y) or polygon(
        [(2.2, 8.2), (14.8, 8.2), (8.5, 15.2)])(x, y)
    c.shape(heart, (60, 0, 0, 255))
    c.shape(lambda x, y: heart(x + 0.9, y + 0.9) and heart(x - 0.9, y - 0.9), red)
    c.shape(disc(5.3, 5.8, 1.3), (255, 190, 190, 220))
    return c


def icon_drop():
    c = canvas(17, 17)
    drop = lambda x, y: disc(8.5, 10.5, 4.8)(x, y) or polygon([(4.1, 9.2), (12.9, 9.2), (8.5, 1.2)])(x, y)
    c.shape(drop, (10, 30, 90, 255))
    c.shape(lambda x, y: drop(x + 0.9, y + 0.9) and drop(x - 0.9, y - 0.9), (60, 130, 235, 255))
    c.shape(disc(6.8, 11.0, 1.3), (210, 235, 255, 230))
    return c


def icon_leaf():
    c = canvas(17, 17)
    leaf = polygon([(8.5, 1.0), (15.0, 8.5), (8.5, 16.0), (2.0, 8.5)])
    c.shape(leaf, (10, 60, 20, 255))
    c.shape(polygon([(8.5, 2.6), (13.4, 8.5), (8.5, 14.4), (3.6, 8.5)]), (70, 190, 80, 255))
    c.shape(box(8.0, 3.5, 9.0, 13.5), (20, 90, 30, 255))
    return c


def icon_star():
    c = canvas(17, 17)
    points = []
    for i in range(10):
        angle = -math.pi / 2 + i * math.pi / 5
        radius = 7.6 if i % 2 == 0 else 3.2
        points.append((8.5 + radius * math.cos(angle), 9.0 + radius * math.sin(angle)))
    c.shape(polygon(points), (120, 80, 0, 255))
    inner = [(8.5 + (x - 8.5) * 0.78, 9.0 + (y - 9.0) * 0.78) for x, y in points]
    c.shape(polygon(inner), (250, 210, 60, 255))
    return c


def icon_moon():
    c = canvas(17, 17)
    moon = lambda x, y: disc(8.5, 8.5, 7.0)(x, y) and not disc(11.5, 6.5, 5.6)(x, y)
    c.shape(moon, (60, 20, 90, 255))
    c.shape(lambda x, y: disc(8.5, 8.5, 6.0)(x, y) and not disc(11.0, 6.5, 5.9)(x, y), (190, 120, 240, 255))
    return c


def scroll_lock_mark():
    c = canvas(21, 21)
    c.shape(ring(10.5, 8.0, 5.2, 3.2), (200, 200, 210, 255))
    c.shape(box(3.5, 8.5, 17.5, 18.5), (90, 70, 20, 255))
    c.shape(box(4.5, 9.5, 16.5, 17.5), (235, 190, 60, 255))
    c.shape(disc(10.5, 12.5, 1.6), (60, 40, 0, 255))
    c.shape(box(10.0, 12.5, 11.0, 15.8), (60, 40, 0, 255))
    return c


# 5 by 7 letters of the wordmark, '#' for a filled cell.
LETTERS = {
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
}


def logo():
    width, height = 172, 43
    c = canvas(width, height, (0, 0, 0, 255))
    # A dark plate with a thin gold frame.
    for y in range(height):
        shade = 18 + round(22 * (1 - abs(y - height / 2) / (height / 2)))
        for x in range(width):
            c.pixels[y][x] = (shade // 2, shade // 2, shade, 255)
    gold = (200, 160, 60, 255)
    c.shape(lambda x, y: not box(2, 2, width - 2, height - 2)(x, y) and box(1, 1, width - 1, height - 1)(x, y), gold)
    word = "VELLMORA"
    cell = 3
    gap = 3
    text_width = len(word) * 5 * cell + (len(word) - 1) * gap
    left = (width - text_width) // 2
    top = (height - 7 * cell) // 2

    def lit(x, y, dx=0.0, dy=0.0):
        x -= dx
        y -= dy
        if x < left or y < top:
            return False
        column = int(x - left)
        index = column // (5 * cell + gap)
        within = column % (5 * cell + gap)
        row = int(y - top) // cell
        if index >= len(word) or within >= 5 * cell or row >= 7:
            return False
        return LETTERS[word[index]][row][within // cell] == "#"

    c.shape(lambda x, y: lit(x, y, 1.0, 1.0), (0, 0, 0, 255))
    for y in range(height):
        for x in range(width):
            if lit(x + 0.5, y + 0.5):
                t = (y - top) / (7 * cell)
                c.pixels[y][x] = (round(255 - 40 * t), round(220 - 90 * t), round(120 - 90 * t), 255)
    return c


IMAGES = [
    ("status_icon_1.png", icon_heart),
    ("status_icon_2.png", icon_drop),
    ("status_icon_3.png", icon_leaf),
    ("status_icon_4.png", icon_star),
    ("status_icon_5.png", icon_moon),
    ("scroll_lock.png", scroll_lock_mark),
    ("logo.png", logo),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app", "images")
    os.makedirs(out, exist_ok=True)
    for name, draw in IMAGES:
        c = draw()
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(c.width, c.height, c.rows()))


if __name__ == "__main__":
    main()
