"""Card images: each card type dumped in each of its formats, each file
restored onto a fresh field and read back; files the restore refuses write
nothing."""
import json
import os
import tempfile

from cli_e2e_kit import UID, USAGE, case, verify


# ---- card images: dump a card in every format its type has, restore each
# file onto a fresh field and read back the same memory ----
# A MIFARE Classic with the built-in card's UID whose sectors use different
# keys: key B hidden (trailer condition 011) or readable, keys only in the
# dictionary; every key is in it, so that each trailer goes to the file whole.
MIXED_CLASSIC = {"type": "mifare-classic-1k", "uid": "3A7F01C4", "blocks": {
    "5": "0102030405060708090A0B0C0D0E0F10", "7": "A0A1A2A3A4A57F078800B0B1B2B3B4B5",
    "8": "4D3A99C351DD4D3A99C351DD00000000", "11": "4D3A99C351DDFF078069FFFFFFFFFFFF",
    "13": "11" * 16, "15": "112233445566FF078069665544332211",
    "18": "22" * 16, "19": "A1A1A1A1A1A17F078800B2B2B2B2B2B2"}}
DICTIONARY = ("# sector keys\nFFFFFFFFFFFF\na0a1a2a3a4a5 # sector 1\nB0B1B2B3B4B5\n\n"
              "4D3A99C351DD\n112233445566\nA1A1A1A1A1A1\nB2B2B2B2B2B2\n")
# The built-in Ultralight's UID, data, OTP bits and page 15 locked: restore
# --yes must write page 15 before the lock bits.
ULTRALIGHT = {"type": "ultralight", "uid": "045C8A1A2B3C80",
              "pages": {"2": "00480080", "3": "01020304", "4": "CAFEBABE", "15": "0F0F0F0F"}}
TAG = {"type": "iso15693", "uid": UID, "blocks": {"0": "DEADBEEF", "27": "01020304"}, "afi": 7, "dsfid": 0x3C}
# 40 blocks of 8 bytes: three reads, and writes of the tag's own block size.
WIDE_TAG = {"type": "iso15693", "uid": "E004010000000008", "blockSize": 8, "blockCount": 40}
IMAGE_TYPES = [
    # name, the card, formats, dump command, restore command, what a dump's JSON shows that the
    # format keeps (raw and eml files of a tag hold no AFI and DSFID), and the card restored onto
    # when not the built-in field's
    ("classic", MIXED_CLASSIC, ["bin", "eml", "json", "mct", "nfc"], ["mf", "dump", "--keys", "{dic}"],
     ["mf", "restore", "--trailers"], lambda j, fmt: j["sectors"]),
    ("ultralight", ULTRALIGHT, ["bin", "eml", "json", "nfc"], ["ul", "dump"], ["ul", "restore", "--yes"],
     lambda j, fmt: j["pages"]),
    ("iso15693", TAG, ["bin", "eml", "json", "nfc"], ["15693", "dump"], ["15693", "restore", "--ids"],
     lambda j, fmt: [b["data"] for b in j["blocks"]] + ([j["afi"], j["dsfid"]] if fmt in ("json", "nfc") else [])),
    ("iso15693 8-byte blocks", dict(WIDE_TAG, blocks={"0": "0102030405060708", "39": "1122334455667788"}),
     ["bin"], ["15693", "dump"], ["15693", "restore"], lambda j, fmt: [b["data"] for b in j["blocks"]], WIDE_TAG),
]


def card_images(runner, report):
    with tempfile.TemporaryDirectory() as work:
        dic = os.path.join(work, "keys.dic")
        with open(dic, "w") as f:
            f.write(DICTIONARY)
        files = {}
        for name, card, formats, dump, restore, memory, *target in IMAGE_TYPES:
            source = os.path.join(work, name + ".field.json")
            with open(source, "w") as f:
                json.dump({"cards": [card]}, f)
            dump = [a.format(dic=dic) for a in dump]
            paths = [os.path.join(work, f"{name.replace(' ', '-')}.{fmt}") for fmt in formats]
            files[name] = dict(zip(formats, paths))
            # Every format in one run; each dump's JSON holds the memory.
            status, out, err = runner.run(["--json", "-c", "; ".join(" ".join(dump + ["-o", p]) for p in paths)],
                                          dict(runner.env, VEXA_SIM_FIELD=source))
            if status:
                report(f"{name} dump in {', '.join(formats)}", [f"exit status {status}: {err}"])
                continue
            first = json.loads(out)["results"][0]
            for fmt, path in zip(formats, paths):
                fresh = os.path.join(work, f"fresh-{name.replace(' ', '-')}-{fmt}.json")
                if target:
                    with open(fresh, "w") as f:
                        json.dump({"cards": target}, f)
                env = dict(runner.env, VEXA_SIM_FIELD=fresh, VEXA_SIM_PERSIST="1")
                report(f"{name}: {fmt} restored onto a fresh field reads back the same", verify(runner, case(
                    ["--json", "-c", " ".join(restore + [path]) + "; " + " ".join(dump)],
                    check=lambda j: j["ok"] and memory(j["results"][1], fmt) == memory(first, fmt)), env))
        # Files the restore refuses: one line, exit 2, and the cards as they were.
        bad = os.path.join(work, "bad")
        with open(files["classic"]["bin"], "rb") as f, open(bad + ".bin", "wb") as g:
            g.write(f.read()[:1000])
        with open(files["classic"]["eml"]) as f, open(bad + ".eml", "w") as g:
            lines = f.read().splitlines()
            lines[3] = lines[3][:12] + "FFFFFF69" + lines[3][20:]  # inverted copies that do not match
            g.write("\n".join(lines) + "\n")
        with open(bad + ".dat", "w") as f:
            f.write("not a card image\n")
        env = dict(runner.env, VEXA_SIM_FIELD=os.path.join(work, "refusals.json"), VEXA_SIM_PERSIST="1")
        everything = ["--json", "-c", "mf dump; ul dump; 15693 dump"]
        before = runner.run(everything, env)
        for args, pattern in [
            (["mf", "restore", bad + ".bin"], r"bad\.bin: byte 1000: .*a MIFARE Classic image has"),
            (["mf", "restore", files["ultralight"]["json"]], r"Ultralight/NTAG image, not a MIFARE Classic"),
            (["mf", "restore", bad + ".eml", "--trailers"], r"bad\.eml: sector 0: its access bytes FFFFFF are malformed"),
            (["mf", "restore", bad + ".dat"], r"bad\.dat: unknown format"),
            (["ul", "restore", files["classic"]["nfc"]], r"MIFARE Classic image, not a MIFARE Ultralight"),
            (["15693", "restore", files["classic"]["json"]], r"MIFARE Classic image, not an ISO 15693"),
        ]:
            report("refused: vexa " + " ".join(os.path.basename(a) for a in args),
                   verify(runner, case(args, USAGE, err=pattern), env))
        after = runner.run(everything, env)
        report("the refusals wrote nothing", [] if before == after and before[0] == 0
               else [f"before: {before}", f"after: {after}"])
        # A dump opens the card it came from: --keys takes its trailers' keys.
        env = dict(runner.env, VEXA_SIM_FIELD=os.path.join(work, "classic.field.json"))
        for fmt in ("json", "bin"):
            report(f"mf dump --keys with a {fmt} card image", verify(runner, case(
                ["--json", "mf", "dump", "--keys", files["classic"][fmt]],
                check=lambda j: j["readable_sectors"] == 16), env))
        # An NTAG213: the library reaches pages 0 to 18, the capability container names the
        # model; and two tags, of which a dump must be told one.
        crowd = os.path.join(work, "crowd.json")
        with open(crowd, "w") as f:
            json.dump({"cards": [{"type": "ntag213", "uid": "04717273747576", "pages": {"16": "11223344"}},
                                 WIDE_TAG, TAG]}, f)
        env = dict(runner.env, VEXA_SIM_FIELD=crowd)
        report("ul dump and ul read 15 of an NTAG213", verify(runner, case(
            ["--json", "-c", "ul dump; ul read 15"], check=lambda j: j["results"][0]["card"] == "NTAG213"
            and j["results"][0]["page_count"] == 45 and j["results"][0]["pages_read"] == 19
            and j["results"][0]["pages"][16]["data"] == "11223344" and j["results"][0]["warnings"]
            and j["results"][1]["pages"][1] == {"page": 16, "data": "11223344"}), env))
        report("iso15693 dump among two tags", verify(runner, case(
            ["15693", "dump"], USAGE, err=r"2 tags answer \(E004010000000008, E004015012345678\): name one with --uid"),
            env))
        # What a dump cannot know is said, not invented: a tag's AFI and DSFID locks in a
        # Flipper file, and a Mini that answers as a 1K.
        report("iso15693 dump -o a Flipper file names the locks it cannot know", verify(runner, case(
            ["--json", "15693", "dump", "-o", os.path.join(work, "tag.nfc")],
            check=lambda j: any("the AFI lock: not known" in w for w in j["warnings"])), runner.env))
        # Three Type A cards answer the built-in field's request together: the ATQA is the OR
        # of theirs, and the file keeps the Classic's own (from its block 0) instead.
        own = os.path.join(work, "own-atqa.json")

        def file_atqa():
            with open(own) as f:
                return json.load(f)["Card"]["ATQA"]
        report("mf dump among several cards keeps the card's own ATQA", verify(runner, case(
            ["--json", "mf", "dump", "-o", own], check=lambda j: j["atqa"] == "4400" and file_atqa() == "0400"),
            runner.env))
        mini = os.path.join(work, "mini.json")
        with open(mini, "w") as f:
            json.dump({"cards": [{"type": "mifare-classic-mini", "uid": "01020304"}]}, f)
        report("mf dump of a Mini asks for --card mini", verify(runner, case(
            ["mf", "dump"], out=["sectors opened with none of the keys (5-15)", "--card mini"]),
            dict(runner.env, VEXA_SIM_FIELD=mini)))
