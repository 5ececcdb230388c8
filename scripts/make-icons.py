#!/usr/bin/env python3
"""Draws the program's tool-bar, tree and frame icons into resources/icons/*.png.

The PNGs are committed; run this again only to change the artwork.
Plain Python (zlib + struct), so it needs nothing installed.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")

CLEAR = (0, 0, 0, 0)
BLACK = (40, 40, 40, 255)
GREY = (128, 128, 128, 255)
LIGHT = (220, 220, 220, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (244, 196, 48, 255)
DARKYELLOW = (190, 140, 20, 255)
BLUE = (52, 110, 200, 255)
DARKBLUE = (30, 60, 130, 255)
SKY = (150, 200, 245, 255)
GREEN = (40, 160, 60, 255)
DARKGREEN = (20, 100, 30, 255)
RED = (210, 40, 40, 255)
BROWN = (150, 100, 50, 255)
SUN = (255, 200, 0, 255)


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def set(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def box(self, x0, y0, x1, y1, fill, edge):
        self.fill(x0, y0, x1, y1, fill)
        self.rect(x0, y0, x1, y1, edge)

    def rect(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            for dx in range(width):
                for dy in range(width):
                    self.set(x + dx, y + dy, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.size):
            for x in range(self.size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def poly(self, pts, c):
        # Even-odd scan fill of a polygon.
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= y < yb) or (yb <= y < ya):
                    xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(math.ceil(a), math.floor(b) + 1):
                    self.set(x, y, c)

    def save(self, name):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9))
        png += chunk(b"IEND", b"")
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(png)


def folder(c, x=0, y=2, fill=YELLOW, edge=DARKYELLOW):
    c.box(x + 0, y + 1, x + 6, y + 3, fill, edge)
    c.box(x + 0, y + 3, x + 15, y + 12, fill, edge)


def album(c, x=1, y=1, cover=BLUE, edge=DARKBLUE):
    # A bound photo album: cover, spine and a picture on the cover.
    c.box(x, y, x + 12, y + 13, cover, edge)
    c.fill(x + 1, y + 1, x + 2, y + 12, edge)
    c.box(x + 4, y + 3, x + 10, y + 9, SKY, WHITE)
    c.poly([(x + 5, y + 9), (x + 7, y + 6), (x + 9, y + 9)], GREEN)
    c.set(x + 9, y + 4, SUN)


def plus(c, cx, cy, col=GREEN):
    c.fill(cx - 3, cy - 1, cx + 3, cy + 1, col)
    c.fill(cx - 1, cy - 3, cx + 1, cy + 3, col)


def cross(c, cx, cy, col=RED):
    c.line(cx - 3, cy - 3, cx + 2, cy + 2, col, 2)
    c.line(cx + 2, cy - 3, cx - 3, cy + 2, col, 2)


def photo(c, x0, y0, x1, y1):
    c.box(x0, y0, x1, y1, SKY, GREY)
    c.poly([(x0 + 1, y1), ((x0 + x1) / 2, y0 + (y1 - y0) / 2), (x1 - 1, y1)], GREEN)


def main():
    os.makedirs(OUT, exist_ok=True)

    c = Canvas(16); album(c, 0, 0); plus(c, 12, 12); c.save("IDR_ADD_ALBUM")
    c = Canvas(16); album(c, 1, 1); c.save("IDR_ALBUM_NORMAL")
    c = Canvas(16); album(c, 1, 1, LIGHT, GREY); cross(c, 12, 12); c.save("IDR_ALBUM_OFFLINE")
    c = Canvas(16); album(c, 0, 0); c.fill(9, 11, 15, 13, RED); c.save("IDR_DELETE_ALBUM")

    # The root of all albums: a filing cabinet with three drawers.
    c = Canvas(16)
    c.box(2, 0, 13, 15, (170, 140, 100, 255), BROWN)
    for y in (1, 6, 11):
        c.rect(3, y, 12, y + 3, BROWN)
        c.fill(6, y + 1, 9, y + 1, BLACK)
    c.save("IDR_CABINATE")

    # The change mark of an edited file: a pencil.
    c = Canvas(16)
    c.poly([(11, 1), (14, 4), (5, 13), (2, 10)], YELLOW)
    c.line(11, 1, 2, 10, DARKYELLOW)
    c.line(14, 4, 5, 13, DARKYELLOW)
    c.poly([(11, 1), (14, 4), (15, 3), (12, 0)], (230, 120, 140, 255))
    c.poly([(2, 10), (5, 13), (1, 15), (0, 14)], (240, 210, 170, 255))
    c.fill(0, 14, 1, 15, BLACK)
    c.save("IDR_CHANGE_MARK")

    # Column definition: a table header with three columns.
    c = Canvas(16)
    c.box(0, 1, 15, 14, WHITE, GREY)
    c.fill(1, 2, 14, 4, BLUE)
    for x in (5, 10):
        c.line(x, 2, x, 13, GREY)
    for y in (7, 10):
        c.line(1, y, 14, y, LIGHT)
    c.save("IDR_COL_DEF")

    c = Canvas(16); folder(c); c.save("IDR_FOLDER")
    c = Canvas(16)
    folder(c, 0, 0)
    folder(c, 0, 3, (250, 220, 110, 255), DARKYELLOW)
    c.poly([(9, 9), (13, 9), (11, 12)], DARKGREEN)
    c.save("IDR_FOLDER_RECURSIVE")

    # The program's icon: a framed landscape photo.
    c = Canvas(32)
    c.box(1, 4, 30, 27, BROWN, (100, 60, 20, 255))
    c.box(4, 7, 27, 24, SKY, WHITE)
    c.disc(21, 12, 3, SUN)
    c.poly([(5, 24), (13, 12), (20, 24)], GREEN)
    c.poly([(14, 24), (20, 16), (27, 24)], DARKGREEN)
    c.save("IDR_FRAME")

    # A padlock.
    c = Canvas(16)
    c.rect(4, 1, 11, 8, GREY)
    c.rect(5, 2, 10, 8, GREY)
    c.box(2, 7, 13, 15, YELLOW, DARKYELLOW)
    c.fill(7, 10, 8, 12, BLACK)
    c.save("IDR_LOCK")

    # Report view: rows of a list, each with a small picture.
    c = Canvas(16)
    for y in (1, 6, 11):
        photo(c, 0, y, 4, y + 3)
        c.fill(6, y + 1, 15, y + 2, GREY)
    c.save("IDR_PHOTO_REPORT")

    # Thumbnail view: four pictures.
    c = Canvas(16)
    for x, y in ((0, 0), (8, 0), (0, 8), (8, 8)):
        photo(c, x, y, x + 6, y + 6)
    c.save("IDR_PHOTO_THUMB")

    # Save to file: a sheet with a down arrow.
    c = Canvas(16)
    c.box(2, 0, 12, 15, WHITE, GREY)
    c.poly([(10, 0), (12, 2), (10, 2)], LIGHT)
    for y in (3, 5):
        c.line(4, y, 10, y, LIGHT)
    c.fill(6, 6, 8, 10, BLUE)
    c.poly([(3, 10), (11, 10), (7, 14)], BLUE)
    c.save("IDR_SAVE_TO_FILE")

    # Sorting: bars growing downwards (ascending) or shrinking, with an arrow.
    for name, widths, up in (("IDR_SORT_ASC", (2, 4, 6, 8), True), ("IDR_SORT_DESC", (8, 6, 4, 2), False)):
        c = Canvas(16)
        for i, w in enumerate(widths):
            c.fill(7, 1 + i * 4, 7 + w, 2 + i * 4, BLUE)
        c.fill(2, 2, 3, 13, BLACK)
        if up:
            c.poly([(0, 5), (6, 5), (3, 0)], BLACK)
        else:
            c.poly([(0, 10), (6, 10), (3, 15)], BLACK)
        c.save(name)

    # A window: title bar and client area.
    c = Canvas(16)
    c.box(0, 1, 15, 14, WHITE, DARKBLUE)
    c.fill(1, 2, 14, 4, BLUE)
    c.fill(12, 2, 13, 3, WHITE)
    c.save("IDR_WINDOW")


if __name__ == "__main__":
    main()
