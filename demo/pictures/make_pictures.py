#!/usr/bin/env python3
"""Makes the demo's two pictures: a palette-indexed dusk scene (for grph256) and a
true-colour sea scene (for pt1). Pure standard library; run it to regenerate them."""
import struct
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, width, height, rows, colour_type, palette=None):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette is not None:
        png += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


W, H = 320, 240

# Dusk: a 180-step sky ramp, a sun, hills: indices 10-189 sky, 190-209 sun, 210-229
# hills. Entries 0-9 and 246-255 are the display's fixed colours, so pictures leave them.
palette = [(0, 0, 0)] * 10
for i in range(180):
    t = i / 179
    palette.append((int(40 + 200 * t), int(30 + 90 * t), int(90 - 40 * t)))
palette += [(255, 220 - i * 3, 120 - i * 4) for i in range(20)]
palette += [(20 + i, 40 + i * 2, 30 + i) for i in range(20)]
palette += [(0, 0, 0)] * (256 - len(palette))
rows = []
for y in range(H):
    row = []
    for x in range(W):
        hill = 170 + 20 * (((x - 160) / 160.0) ** 2) - 15 * ((x // 40) % 2)
        if y > hill:
            row.append(210 + min(19, (y - int(hill)) // 4))
        elif (x - 220) ** 2 + (y - 120) ** 2 < 30 ** 2:
            row.append(190 + min(19, abs(y - 120) // 2))
        else:
            row.append(10 + min(179, y))
    rows.append(row)
write_png("dusk.png", W, H, rows, 3, palette)

# Sea: true colour waves under a pale sky.
rows = []
for y in range(H):
    row = []
    for x in range(W):
        if y < 110:
            r, g, b = 150 + y // 2, 190 + y // 3, 235
        else:
            wave = (x + 3 * (y % 16)) % 32 < 16
            r, g, b = 20, 80 + (y - 110) // 2 + (20 if wave else 0), 150 + (y - 110) // 3
        row += [r, g, b]
    rows.append(row)
write_png("sea.png", W, H, rows, 2)

# Keys: what to press, in a 5 x 7 pixel font drawn twice as large. The demo shows it in a
# banner window of its own until there is a text engine to write it.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    ",": ["00000", "00000", "00000", "00000", "00110", "00100", "01000"],
    ":": ["00000", "00110", "00110", "00000", "00110", "00110", "00000"],
    " ": ["00000"] * 7,
}
TEXT = "RETURN, SPACE OR ESC: END THE DEMO   CLOSE THE WINDOW: END IT TOO"
KW, KH, ZOOM = 800, 28, 2
ink, paper = (250, 230, 120), (30, 30, 60)
pixels = [[paper] * KW for _ in range(KH)]
x0 = (KW - len(TEXT) * 6 * ZOOM) // 2
for i, ch in enumerate(TEXT):
    for gy, bits in enumerate(FONT[ch]):
        for gx, bit in enumerate(bits):
            if bit == "1":
                for dy in range(ZOOM):
                    for dx in range(ZOOM):
                        pixels[7 + gy * ZOOM + dy][x0 + (i * 6 + gx) * ZOOM + dx] = ink
write_png("keys.png", KW, KH, [[c for p in row for c in p] for row in pixels], 2)
