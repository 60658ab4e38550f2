#!/usr/bin/env python3
"""Writes the seed corpus of the state fuzzer: chunks as the plug-in saves them, and the malformed
and unusual shapes that a restore must take in its stride. Run from anywhere; the files go to
corpus/state next to this script. The corpus is committed; rerun this only to change it."""
import pathlib
import struct

MAGIC = 0x21324356
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?> '


def chunk(xml, length=None, magic=MAGIC):
    text = xml.encode("utf-8")
    length = len(text) if length is None else length
    return struct.pack("<II", magic, length & 0xFFFFFFFF) + text + b"\0"


def document(params, root="Parameters", attributes=""):
    return f"{DECLARATION}<{root}{attributes}>{params}</{root}>"


ON = '<PARAM id="enabled" value="1"/>'
OFF = '<PARAM id="enabled" value="0"/>'

seeds = {
    # what the plug-in itself saves
    "saved-on": chunk(document(ON)),
    "saved-off": chunk(document(OFF)),
    # what earlier versions saved, with a decimal point
    "saved-on-with-decimal-point": chunk(document('<PARAM id="enabled" value="1.0"/>')),
    "saved-off-with-decimal-point": chunk(document('<PARAM id="enabled" value="0.0"/>')),
    # a later version's chunk with thousands of children of its own
    "thousands-of-extra-children": chunk(document(OFF + "".join(f'<EXTRA n="{i}"/>' for i in range(3000)))),
    # unreadable: ignored, the parameter keeps its value
    "eight-bytes": chunk(document(OFF))[:8],
    "wrong-magic": chunk(document(OFF), magic=0x21324357),
    "length-zero": chunk(document(OFF), length=0),
    "length-top-bit": chunk(document(OFF), length=0x80000010),
    "not-xml": chunk("VC2! this is no XML at all"),
    "other-root": chunk(document(OFF, root="Settings")),
    "unclosed-root": chunk(f"{DECLARATION}<Parameters>{OFF}"),
    # readable in unusual shapes
    "length-beyond-data": chunk(document(OFF), length=4096),
    "lower-case-root": chunk(document(OFF, root="parameters")),
    "no-enabled-child": chunk(document('<PARAM id="other" value="0"/>')),
    "param-without-value": chunk(document('<PARAM id="enabled"/>')),
    "extra-attributes-and-children": chunk(
        document(OFF + '<PARAM id="gain" value="0.5"/><Extra a="1">text</Extra>',
                 attributes=' version="2" note="&lt;&amp;&gt;"')),
    "two-enabled-children": chunk(document(OFF + ON)),
    "fractional-value": chunk(document('<PARAM id="enabled" value="0.7"/>')),
    "out-of-range-values": chunk(document('<PARAM id="enabled" value="-1e308"/><PARAM id="enabled" value="nan"/>')),
    "text-value": chunk(document('<PARAM id="enabled" value="off"/>')),
    "no-declaration": chunk(f"<Parameters>{OFF}</Parameters>"),
    "unicode-and-entities": chunk(document('<PARAM id="enabled" value="0" name="Vel&#x6D;&#246;ra ✓"/>')),
}

folder = pathlib.Path(__file__).resolve().parent / "corpus" / "state"
folder.mkdir(parents=True, exist_ok=True)

for name, data in seeds.items():
    (folder / name).write_bytes(data)

print(f"wrote {len(seeds)} seeds to {folder}")
