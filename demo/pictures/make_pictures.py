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
