#!/usr/bin/env python3
"""Generates the reader's built-in paper, wallpaper and cover pictures and the
three page-turn sounds into resources/data/.

Only the standard library is used (zlib for PNG, wave for WAV), and the output
is deterministic: re-running the generator reproduces the same bytes.

    tools/gen_view_assets.py [OUTPUT_FOLDER]
"""
import math
import os
import random
import struct
import sys
import wave
import zlib


def write_png(path, width, height, rows):
    """rows: list of bytearrays of RGB triples."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type none
        raw.extend(row)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def smooth_noise(width, height, cell, seed):
    """Value noise on a grid of `cell` pixels, bilinearly interpolated."""
    rnd = random.Random(seed)
    gw, gh = width // cell + 2, height // cell + 2
    grid = [[rnd.random() for _ in range(gw)] for _ in range(gh)]

    def at(x, y):
        gx, gy = x / cell, y / cell
        x0, y0 = int(gx), int(gy)
        fx, fy = gx - x0, gy - y0
        fx = fx * fx * (3 - 2 * fx)
        fy = fy * fy * (3 - 2 * fy)
        a = grid[y0][x0] * (1 - fx) + grid[y0][x0 + 1] * fx
        b = grid[y0 + 1][x0] * (1 - fx) + grid[y0 + 1][x0 + 1] * fx
        return a * (1 - fy) + b * fy

    return at


def paper(path, width=960, height=640):
    """Warm off-white paper with faint fibres, a little darker at the rim."""
    big = smooth_noise(width, height, 64, 1)
    fine = smooth_noise(width, height, 6, 2)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            n = big(x, y) * 6 + fine(x, y) * 4
            # darken towards the outer edges and the spine
            ex = min(x, width - 1 - x, abs(x - width // 2) + 40)
            ey = min(y, height - 1 - y)
            rim = max(0.0, 1.0 - min(ex, ey) / 40.0) * 14
            r = int(247 - n - rim)
            g = int(241 - n - rim)
            b = int(222 - n * 1.2 - rim)
            row += bytes((r, g, b))
        rows.append(row)
    write_png(path, width, height, rows)


def wallpaper(path, size=128):
    """A tileable dark wood-like tile (noise wraps at the tile size)."""
    rnd = random.Random(3)
    grid = [[rnd.random() for _ in range(8)] for _ in range(8)]

    def noise(x, y):
        gx, gy = x * 8 / size, y * 8 / size
        x0, y0 = int(gx) % 8, int(gy) % 8
        x1, y1 = (x0 + 1) % 8, (y0 + 1) % 8
        fx, fy = gx - int(gx), gy - int(gy)
        a = grid[y0][x0] * (1 - fx) + grid[y0][x1] * fx
        b = grid[y1][x0] * (1 - fx) + grid[y1][x1] * fx
        return a * (1 - fy) + b * fy

    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            grain = math.sin((y + noise(x, y) * 24) * 2 * math.pi * 6 / size) * 0.5 + 0.5
            v = 0.6 * grain + 0.4 * noise(x, y)
            row += bytes((int(88 + v * 30), int(62 + v * 22), int(44 + v * 14)))
        rows.append(row)
    write_png(path, size, size, rows)


def cover(path, width=480, height=640):
    """A cloth-bound cover: deep blue with a woven texture and a gold frame."""
    fine = smooth_noise(width, height, 3, 4)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            weave = ((x // 2 + y // 2) % 2) * 4
            n = fine(x, y) * 10 + weave
            r, g, b = 28 + n, 52 + n, 96 + n
            inset = min(x, y, width - 1 - x, height - 1 - y)
            if inset in (24, 25, 30):
                r, g, b = 214, 176, 92
            row += bytes((int(r), int(g), int(b)))
        rows.append(row)
    write_png(path, width, height, rows)


def flip_sound(path, seed, length_ms, bright):
    """A page turn: shaped noise bursts, a swish followed by a soft slap."""
    rate = 22050
    n = rate * length_ms // 1000
    rnd = random.Random(seed)
    low = 0.0
    samples = []
    for i in range(n):
        t = i / n
        swish = math.sin(math.pi * min(1.0, t / 0.8)) ** 2 if t < 0.8 else 0.0
        slap = math.exp(-(t - 0.82) * 60) if t >= 0.82 else 0.0
        white = rnd.uniform(-1, 1)
        low += (white - low) * bright  # one-pole low-pass: paper rustle
        v = low * swish * 0.8 + white * slap * 0.5
        samples.append(max(-32767, min(32767, int(v * 20000))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % n, *samples))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "data")
    os.makedirs(out, exist_ok=True)
    paper(os.path.join(out, "paper"))
    wallpaper(os.path.join(out, "wallpaper"))
    cover(os.path.join(out, "cover"))
    flip_sound(os.path.join(out, "page0"), 10, 320, 0.25)
    flip_sound(os.path.join(out, "page1"), 11, 380, 0.18)
    flip_sound(os.path.join(out, "page2"), 12, 280, 0.35)


if __name__ == "__main__":
    main()
