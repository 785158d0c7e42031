#!/usr/bin/env python3
"""Writes the seed corpora in corpus/<target>/: a few inputs per target that reach its deeper paths,
in the input layout each target's header describes. Run it again after changing a layout."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))


def replies():
    t = "reply_parser_fuzzer"
    write(t, "boot_token", "(BOOTLOAD)")
    write(t, "app_token", "(MATRIXAPP)")
    write(t, "noisy_acks", "\r\n*#~(OKAY) .xz%(DONE)")
    write(t, "identity", "(VERIV-MX88)(Studio-A)(1.05)(1.02)(2026/11/30)(2.1)")
    write(t, "network", "(0012AB3C4D5E)(C0A80164)(FFFFFF00)(C0A80101)(1700)")
    write(t, "long_body", "(" + "0123456789" * 5 + ")")
    write(t, "reopened", "((OKA(DONE)))(")


def sender():
    t = "request_sender_fuzzer"
    def receive(text):
        b = text.encode("latin-1")
        return bytes([6, len(b)]) + b
    # Download side: find the unit, start the transfer on the acknowledgement, end it on "A".
    write(t, "download", bytes([0x02, ord("A"), ord(">"), 0]) + bytes([3, 0]) + receive("(BOOTLOAD)")
          + bytes([0, 1]) + receive("x(VERIV-MX88)") + bytes([0, 6]) + receive("(OKAY)A0100A(DONE)")
          + bytes([0, 7]) + receive("(DONE)"))
    # Setup side: a network read, a page's raw reply that ends on ">", the next request.
    write(t, "setup", bytes([0x01, ord("A"), ord(">"), 0]) + bytes([1, 7]) + receive("(C0A80164)")
          + bytes([2, 2]) + receive("STMC\r\n?P1F1R2?\r\n</user>(ReadDN)") + receive("(VERIV-MX88)")
          + bytes([4, 0, 7, 0]) + receive("(MATRIXAPP)"))
    # The mode switched by hand, keep-alives and a reset between.
    write(t, "modes", bytes([0x00, ord("F"), 0, 1]) + receive("0100AF(OKAY)") + bytes([5, 0])
          + receive("(BOOTLOAD)") + bytes([4, 1, 5, 1]) + receive("(x)") + bytes([7, 0]) + receive("(DONE)"))


def hex_text():
    t = "hex_codec_fuzzer"
    for name, text in [("address", "C0A80164"), ("port", "1700"), ("lower", "c0a8ff"), ("one", "G"),
                       ("mac", "0012AB3C4D5E"), ("odd", "ABC"), ("junk", "zz-9x!")]:
        write(t, name, text)
    write(t, "empty", b"")


def image(model=b"VQ-VELKOR9", version=b"1.03", date=b"2026/12/01", declared=None, payload=b""):
    header = bytearray(296)
    header[0:len(model)] = model
    header[17:17 + len(version)] = version
    header[22:22 + len(date)] = date
    header[292:296] = struct.pack("<i", len(payload) if declared is None else declared)
    return bytes(header) + payload


def images():
    t = "firmware_image_fuzzer"
    payload = bytes((i * 7) & 0xFF for i in range(600))
    write(t, "good", image(payload=payload))
    write(t, "one_byte", image(payload=b"\x5a"))
    write(t, "block_exact", image(payload=bytes(512)))
    write(t, "other_model", image(model=b"VQ-OTHER", payload=payload[:40]))
    write(t, "unterminated", image(model=b"M" * 17, version=b"V" * 5, date=b"D" * 11, payload=b"xy"))
    write(t, "no_payload", image(declared=0))
    write(t, "negative", image(declared=-1, payload=b"abc"))
    write(t, "too_large", image(declared=16 * 1024 * 1024 + 1, payload=b"abc"))
    write(t, "short_payload", image(declared=1000, payload=payload[:100]))
    write(t, "short_header", image(payload=payload)[:200])
    write(t, "trailing", image(payload=b"abcd") + b"after the payload")
    write(t, "error_page", "<html><body>404 Not Found</body></html>" * 10)


def records():
    t = "status_records_fuzzer"
    write(t, "input_record", bytes([0x00, 2, 0, 2, 1, 0, 1, 0, 3, 9, 15]))
    write(t, "input_copied_edid", bytes([0x04, 7, 4, 1, 1, 2, 1, 1, 0, 16]))
    write(t, "output_hdmi", bytes([0x01, 0, 2, 4]) + b"LG-TV   " + bytes([1, 0, 1, 1, 2, 0, 1, 5, 20, 30]))
    write(t, "output_cat_questions", bytes([0x05, 1, 7, 0]) + b"?NO?NE??" + bytes([3, 1, 0, 0, 0, 1, 0, 9]))
    write(t, "system", bytes([0x02, 1, 0, 1, 3, 6]))
    write(t, "input_reply", "\x03STMI03\r\n<status_text>?I03E02L1H0V1O0?</status_text>\r\n</user>")
    write(t, "output_reply", "\x07STMO02\r\n?002I02SLG-TV   M1P0H1L1C1D0V1?\r\n"
                             "?C02I02SNONE    M1P0H0L0C0D0V1?\r\n</user>")
    write(t, "system_reply", "\x0bSTMC\r\n?P1F1R2?\r\n</user>")
    write(t, "broken_records", "\x0f?I03E0?P1F1R2??P1F?002I02SLG-TV??   M4P0H1L1C2D0V1?Out of range</user>")
    write(t, "edid_progress", "\x13SPCEDIDAD02\r\n" + "".join(
        f"<status_text>Input 0{i} EDID D02 Succesfully</status_text>\r\n" for i in range(1, 9)) + "</user>")


def settings():
    t = "settings_file_fuzzer"
    def record(signature=b"VELKOR9_VQD\0", address=(192, 168, 1, 239), port=23, auto=1, valid=0,
               path=b"NONE\0"):
        r = bytearray(1056)
        r[0:len(signature)] = signature
        r[17:21] = bytes(address)
        r[22:24] = struct.pack("<H", port)
        r[24:28] = struct.pack("<i", auto)
        r[28:32] = struct.pack("<i", valid)
        r[32:32 + len(path)] = path[:1024]
        return bytes(r)
    write(t, "defaults", record())
    write(t, "last_image", record(address=(10, 0, 0, 7), port=8023, auto=0, valid=1,
                                  path=b"/home/tech/firmware/VQ-VELKOR9_1.03.vqf\0"))
    write(t, "path_without_end", record(path=b"p" * 1024))
    write(t, "short", record()[:40])
    write(t, "signature_only", b"VELKOR9_VQD\0")
    write(t, "wrong_signature", record(signature=b"VELKOR8_VQD\0"))
    write(t, "longer", record() + b"extra bytes after the record")
    write(t, "empty", b"")
    # Once left on disk instead of being replaced by the defaults, in a long run that did not replay it.
    write(t, "v_then_zeros", b"V" + bytes(91))


def sim():
    t = "sim_unit_fuzzer"
    app, boot, tcp, noise = 0, 1, 2, 4
    write(t, "identify", bytes([app, 0]) + b"(OpenUB)(ReadDN)(ReadUN)(ReadBV)(ReadAV)(ReadRD)(ReadFP)")
    write(t, "network", bytes([app | tcp, 3]) + b"(ReadIP)(ReadSM)(ReadDG)(ReadPT)(ReadMC)(SaveIP<C0A80102>)"
          b"(SavePT<901F>)(SaveUN<Lobby>)(AppNET)(OpenIP)")
    write(t, "matrix", bytes([app | noise, 9]) + b"STMI03\rSTMO02\r\nSTMC\rSPO 02SI05\rSPOASI03\rSPO03HFMD\r"
          b"SPOADBGON\rPF\rSPCFBD\rSPCBIRS2\rSPCEDID03D02\r\rXYZ\r")
    write(t, "timed_answers", bytes([app, 1]) + b"SPCEDIDAH03\rSTMC\rSTMI01\r(OpenUB)SPCDF05\rSPCDF\rSTMO01\r")
    write(t, "restart", bytes([app | tcp, 5]) + b"(JUMPBP)(OpenUB)STMC\r")
    block = b"".join(("%02X" % ((i * 13) & 0xFF)).encode() * 16 for i in range(16))
    transfer = b"(OpenUB)(DownFW)S0100O" + block + b"F" + block + b"X(SaveAV<1.03>)(SaveRD<2026/12/01>)(JumpAP)"
    write(t, "transfer", bytes([boot, 2]) + transfer)
    # Every second acknowledgement spoilt: the host answers with "E" and sends the sub-block again.
    write(t, "transfer_resent", bytes([boot | (2 << 3), 2]) + b"(DownFW)S0100O" + block[:64] + b"E"
          + block[32:] + b"X")
    write(t, "transfer_closed", bytes([boot | tcp | 0x40, 3 << 2]) + transfer)
    write(t, "transfer_silent", bytes([boot | 0x20, 5]) + transfer)


for make in (replies, sender, hex_text, images, records, settings, sim):
    make()
