#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small hand-made modules, packed blocks, environments and
command lines. Run from anywhere; it rewrites the folders beside it."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def module(tag=b"M.K.", channels=4, orders=(0,), samples=((16, 64, 0, 1), (8, 40, 2, 4)), cells=()):
    """A module: samples as (length words, volume, loop start words, loop words); cells as
    (pattern, row, channel, sample, period, command, parameter)."""
    m = bytearray(1084)
    m[0:20] = b"fuzz seed".ljust(20, b"\0")
    for i, (length, volume, loop_start, loop) in enumerate(samples):
        h = 20 + 30 * i
        m[h:h + 22] = b"sample".ljust(22, b"\0")
        m[h + 22:h + 30] = struct.pack(">HBBHH", length, i & 0x0F, volume, loop_start, loop)
    m[950] = len(orders)
    m[951] = 0x7F
    for i, o in enumerate(orders):
        m[952 + i] = o
    m[1080:1084] = tag
    patterns = max(orders) + 1
    data = bytearray(channels * 256 * patterns)
    for pattern, row, channel, sample, period, command, parameter in cells:
        at = pattern * channels * 256 + row * channels * 4 + channel * 4
        data[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                                 (sample & 0x0F) << 4 | command, parameter])
    m += data
    for i, (length, _, _, _) in enumerate(samples):
        m += bytes(((i + 1) * 16 + k) & 0xFF for k in range(length * 2))
    return bytes(m)


def every_command():
    """One cell per command and per extended command, on notes of both samples."""
    cells = []
    row = 0
    for command in range(16):
        parameters = [0x00, 0x37, 0xF1] if command != 0x0E else [x << 4 | 3 for x in range(16)]
        for parameter in parameters:
            cells.append((0, row % 64, row % 4, 1 + row % 2, 428 if row % 3 else 113, command, parameter))
            row += 1
    cells += [(1, 0, 0, 2, 856, 0x0B, 0x00), (1, 1, 1, 1, 1, 0x03, 0x10), (1, 2, 2, 40, 214, 0x0D, 0x64),
              (1, 3, 3, 0, 0, 0x0F, 0x00), (1, 4, 0, 1, 4000, 0x09, 0xFF)]
    return module(orders=(0, 1, 0), cells=cells)


def modules():
    yield "mk", module(cells=[(0, 0, 0, 1, 428, 0, 0), (0, 1, 1, 2, 214, 0x0C, 0x20)])
    yield "commands", every_command()
    for tag, channels in ((b"6CHN", 6), (b"8CHN", 8), (b"FLT8", 8), (b"16CH", 16), (b"32CH", 32), (b"12CH", 12)):
        yield tag.decode().lower(), module(tag=tag, channels=channels, cells=[(0, 0, channels - 1, 1, 428, 0, 0)])
    yield "nt", module(tag=b"N.T.")
    yield "no-samples", module(samples=())
    yield "two-patterns", module(orders=(1, 0, 1), cells=[(1, 63, 3, 2, 320, 0x0D, 0x10)])
    mtm = bytearray(module())
    mtm[0:4] = b"MTM\x10"
    mtm[1080:1084] = b"????"
    yield "mtm", bytes(mtm)


def lzw_block(codes, length):
    """A packed block: the unpacked length, then 9-bit codes, most significant bit first."""
    bits = "".join(format(c, "09b") for c in codes)
    bits += "0" * (-len(bits) % 8)
    return struct.pack("<H", length) + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    for name, m in modules():
        write("module_memory", name, bytes([0]) + m)
        write("module_file", name, bytes([0, 0]) + m)
        write("replay", name, bytes([64, 70]) + m)
    write("module_memory", "offset-7", bytes([7]) + module())
    write("module_file", "offset-100", bytes([100, 0]) + bytes(100) + module())
    write("replay", "slow-rate", bytes([32, 2]) + every_command())
    # Found by the fuzzer: B00 and a pattern loop's jump on one row, whose rows were then read at an
    # order position past the order table.
    write("replay", "break-and-loop", bytes([64, 70]) + module(cells=[(0, 3, 0, 0, 0, 0x0B, 0x00),
                                                                      (0, 3, 1, 0, 0, 0x0E, 0x6E)]))

    write("lzw", "literals", bytes([0, 0, 0, 0]) + lzw_block(b"abcabcabc", 9))
    write("lzw", "repeats", bytes([0, 0, 0, 0]) + lzw_block([0x41, 0x41, 0x100, 0x101, 0x42], 8))
    write("lzw", "widen", bytes([0, 0, 0, 0]) + lzw_block([0x41, 0x1FF, 0x42], 2))
    write("lzw", "wrapping", bytes([0xFF, 0xF8, 0xFF, 0xF0]) + lzw_block(b"0123456789abcdef0123", 20))
    with open(os.path.join(HERE, "..", "..", "data", "finale_font.lzw"), "rb") as f:
        write("lzw", "font-head", bytes([0, 0, 0, 0]) + f.read(700))

    for name, value in (("card", b"220,1,1,5,7"), ("other-port", b"240,1,1,5,7"), ("empty", b""),
                        ("letters", b"abc"), ("short", b"220,1"), ("hundred", b",".join(b"%d" % i for i in range(100))),
                        ("others", b"220,3,3,11,15\0PATH=C:\\\0ULTRADIR=C:\\ULTRASND"),
                        ("spaces", b" 2 2 0 , 1,1,  5 ,7 ")):
        write("ultrasnd", name, value)

    for name, words in (("file", [b"song.mod"]), ("help", [b"--help"]), ("version", [b"--version"]),
                        ("everything", [b"song.mod", b"--offset", b"100", b"--timing", b"external:70", b"--volume",
                                        b"32", b"--seconds", b"2.5", b"--card-memory-kb", b"512", b"--wav", b"out.wav",
                                        b"--info"]),
                        ("card", [b"--timing=card", b"x.mod"]), ("bad-rate", [b"x.mod", b"--timing", b"external:1"]),
                        ("no-file", [b"--volume", b"70"]),
                        # Found by the fuzzer: an empty value read as 0, past the member check.
                        ("empty-value", [b")\xff\x08um", b"--card-memory-kb", b""])):
        write("play_options", name, b"\0".join(words))
    # Malformed values of every option that takes a number or a name.
    malformed = ((b"nan", b"nan"), (b"inf", b"inf"), (b"minus-inf", b"-inf"), (b"empty", b""), (b"negative", b"-1"),
                 (b"huge", b"99999999999999999999"), (b"letters", b"zz"), (b"fraction", b"1.5"))
    for option in (b"--offset", b"--timing", b"--volume", b"--seconds", b"--card-memory-kb", b"--wav", b"--replay",
                   b"--subsong", b"--start-order", b"--repeat", b"--stereo-separation"):
        for kind, value in malformed:
            write("play_options", (option[2:] + b"-" + kind).decode(), b"\0".join([b"song.mod", option, value]))

    for name, words in (("window", []), ("help", [b"--help"]), ("version", [b"--version"]),
                        ("headless", [b"--headless", b"--no-card", b"--report", b"r.json", b"--wav", b"-", b"--frames",
                                      b"frames", b"--frame", b"10-20", b"--start-at", b"30", b"--card-memory-kb", b"512"]),
                        ("window-options", [b"--scale", b"2", b"--linger", b"0", b"--fullscreen", b"--card-port", b"240",
                                            b"--ultrasnd", b"240,1,1,5,7", b"--picture", b"crt"]),
                        ("swallowed", [b"--headless", b"--frames", b"--no-progress"]),
                        ("same-file", [b"--headless", b"--wav", b"x", b"--report", b"x"]),
                        # Found by the fuzzer: a newline inside an argument made the message two lines.
                        ("newline", [b"headless", b"--contact-hs--!eadless", b"m-vi\nde", b"-size", b"zz"]),
                        ("video", [b"--headless", b"--video", b"show.mp4", b"--picture", b"sharp", b"--video-size",
                                   b"1280x960"])):
        write("show_options", name, b"\0".join(words))
    for option in (b"--scale", b"--linger", b"--start-at", b"--card-port", b"--card-memory-kb", b"--frame", b"--report",
                   b"--frames", b"--wav", b"--video", b"--contact-sheet", b"--picture", b"--video-size", b"--filter"):
        for kind, value in malformed:
            write("show_options", (option[2:] + b"-" + kind).decode(), b"\0".join([b"--headless", option, value]))


if __name__ == "__main__":
    main()
