#!/usr/bin/env python3
"""png_to_ico.py PNG ICO: writes an icon file holding the PNG picture as its one image (the form icons
have taken since 256-pixel icons came in). The build makes the program's icon with it."""
import struct
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    png = open(sys.argv[1], "rb").read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        print(f"png_to_ico.py: {sys.argv[1]} is not a PNG file", file=sys.stderr)
        return 1
    width, height = struct.unpack(">II", png[16:24])
    header = struct.pack("<HHH", 0, 1, 1)  # reserved, type icon, one image
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(sys.argv[2], "wb") as out:
        out.write(header + entry + png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
