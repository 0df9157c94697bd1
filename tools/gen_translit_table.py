#!/usr/bin/env python3
"""Writes runtime/transliteration_table.cpp, the table that turns non-ASCII code
points into plain ASCII for the 8-bit text of the game protocol and the logs.

Run once from the repository root:  python3 tools/gen_translit_table.py
The output is committed; rerun only to change the table. Entries come from a few
rules over the Unicode character names (Latin letters keep their base letter,
marks become the nearest ASCII punctuation) and from the fixed texts below, which
take precedence over the rules.
"""

import re
import shutil
import subprocess
import sys
import unicodedata

# Inclusive code point ranges that get an entry; nothing else has one.
KEY_RANGES = [
    (128, 425), (427, 449), (451, 575), (688, 692), (694, 740), (749, 750),
    (752, 760), (768, 791), (795, 796), (799, 800), (803, 809), (816, 825),
    (829, 829), (831, 835), (839, 840), (842, 844), (846, 849), (851, 858),
    (862, 863), (884, 885), (894, 894), (900, 900), (1232, 1239), (1254, 1255),
    (8208, 8226), (8228, 8231), (8240, 8240), (8242, 8247), (8249, 8250),
    (8252, 8254), (8257, 8257), (8260, 8260), (8263, 8265), (8270, 8271),
    (8274, 8275), (8277, 8278), (8282, 8282), (8356, 8356), (8364, 8364),
    (8482, 8482),
]

# Fixed texts. These win over every rule.
FIXED = {
    # German umlauts and sharp s.
    0xC4: "Ae", 0xD6: "Oe", 0xDC: "Ue", 0xE4: "ae", 0xF6: "oe", 0xFC: "ue", 0xDF: "ss",
    # Ligatures and digraphs.
    0xC6: "AE", 0xE6: "ae", 0x152: "OE", 0x153: "oe", 0x132: "IJ", 0x133: "ij",
    0x1C4: "DZ", 0x1C5: "Dz", 0x1C6: "dz", 0x1C7: "LJ", 0x1C8: "Lj", 0x1C9: "lj",
    0x1CA: "NJ", 0x1CB: "Nj", 0x1CC: "nj", 0x1F1: "DZ", 0x1F2: "Dz", 0x1F3: "dz",
    0x1E2: "AE", 0x1E3: "ae", 0x1FC: "AE", 0x1FD: "ae", 0x4D4: "AE", 0x4D5: "ae",
    0x1A2: "OI", 0x1A3: "oi", 0x222: "OU", 0x223: "ou", 0x238: "db", 0x239: "qp",
    0x195: "hv", 0x1F6: "HV",
    # The C1 range read as Windows-1252.
    0x80: "EU", 0x82: ",", 0x83: "f", 0x84: ",,", 0x85: "...", 0x86: "+", 0x87: "++",
    0x88: "^", 0x89: "%.", 0x8A: "S", 0x8B: "<", 0x8C: "OE", 0x8E: "Z", 0x91: "'",
    0x92: "'", 0x93: '"', 0x94: '"', 0x95: "*", 0x96: "-", 0x97: "-", 0x98: "~",
    0x99: "TM", 0x9A: "s", 0x9B: ">", 0x9C: "oe", 0x9E: "z", 0x9F: "Y",
    0x81: " ", 0x8D: " ", 0x8F: " ", 0x90: " ", 0x9D: " ",
    # Latin-1 symbols.
    0xA0: " ", 0xA1: "!", 0xA2: "c", 0xA3: "L", 0xA4: "$", 0xA5: "YEN", 0xA6: "|",
    0xA7: "S", 0xA8: "..", 0xA9: "(C)", 0xAA: "a", 0xAB: "<<", 0xAC: "-", 0xAD: " ",
    0xAE: "(R)", 0xAF: "-", 0xB0: "deg", 0xB1: "+-", 0xB2: "^2", 0xB3: "^3", 0xB4: "'",
    0xB5: "u", 0xB6: "P", 0xB7: ".", 0xB8: ",", 0xB9: "^1", 0xBA: "o", 0xBB: ">>",
    0xBC: "1/4", 0xBD: "1/2", 0xBE: "3/4", 0xBF: "?", 0xD7: "x", 0xF7: "/",
    # Latin letters whose base letter the rules cannot see.
    0xD0: "D", 0xF0: "d", 0xDE: "TH", 0xFE: "th", 0x138: "k", 0x149: "'n", 0x17F: "s",
    0x18D: "d", 0x19B: "l", 0x1A6: "R", 0x1BB: "2", 0x1BE: "?", 0x1C0: "|", 0x1C1: "||",
    0x1C3: "!", 0x184: "6", 0x185: "6", 0x1A7: "2", 0x1A8: "2", 0x1BC: "5", 0x1BD: "5",
    # Spacing modifier letters and combining marks that no rule below names.
    0x35A: "(inf)", 0x2C0: "?", 0x2C1: "?", 0x2E4: "?", 0x2C2: "<", 0x2C3: ">",
    0x2C5: "v", 0x2C8: "|", 0x2CC: ",", 0x2D0: ":", 0x2D1: ".", 0x2D2: "'", 0x2D3: "'",
    0x2D4: "^", 0x2D5: "v", 0x2D6: "+", 0x2D7: "-", 0x2D9: ".", 0x2DA: "o", 0x2DE: "'",
    0x2DF: "+", 0x2E0: "g", 0x2ED: "=", 0x2F1: "<", 0x2F2: ">", 0x2F8: ":", 0x2BE: "'",
    0x2BF: "'", 0x307: ".", 0x309: "'", 0x30A: "o", 0x30D: "|", 0x30E: "||", 0x310: "~",
    0x31B: "'", 0x332: "_", 0x333: "_", 0x334: "~", 0x335: "-", 0x336: "-", 0x337: "/",
    0x338: "/", 0x33D: "x", 0x33F: "=", 0x34A: "~", 0x34B: "~", 0x34C: "~", 0x34F: " ",
    0x350: ">", 0x351: "'", 0x357: "'", 0x358: ".",
    # Greek punctuation.
    0x374: "'", 0x375: ",", 0x37E: ";", 0x384: "'",
    # General punctuation that the name rules do not cover.
    0x2016: "||", 0x2017: "_", 0x2020: "+", 0x2021: "++", 0x2022: "*", 0x2024: ".",
    0x2025: "..", 0x2026: "...", 0x2027: "-", 0x2030: "%.", 0x2034: "'''", 0x2037: "'''",
    0x2039: "<", 0x203A: ">", 0x203C: "!!", 0x203D: "?!", 0x203E: "-", 0x2041: "^",
    0x2044: "/", 0x2047: "??", 0x2048: "?!", 0x2049: "!?", 0x204E: "*", 0x204F: ";",
    0x2052: "-", 0x2053: "~", 0x2055: "*", 0x2056: "...", 0x205A: ":",
    # Currency and the trade mark.
    0x20A4: "L", 0x20AC: "EU", 0x2122: "TM",
}

# Letter names (after LATIN ... LETTER) that are not a single ASCII letter.
NAMED_LETTERS = {
    "ETH": "d", "THORN": "th", "ENG": "n", "KRA": "k", "SCHWA": "e", "GAMMA": "g",
    "IOTA": "i", "UPSILON": "u", "ESH": "sh", "EZH": "z", "YOGH": "y", "WYNN": "w",
    "DELTA": "d", "LAMBDA": "l", "GLOTTAL STOP": "?",
}

# Words in front of the letter that do not change which letter it is.
LETTER_SHAPES = ("SMALL CAPITAL ", "TURNED ", "REVERSED ", "INVERTED ", "OPEN ", "AFRICAN ",
                 "DOTLESS ", "LONG ", "SCRIPT ", "CLOSED ", "BARRED ")

# Modifier letters and marks by the words of their names, first match wins.
MARK_RULES = [
    ("BELOW", ","), ("CEDILLA", ","), ("OGONEK", ","), ("LOW ", ","),
    ("DIAERESIS", ".."),
    ("DOUBLE ACUTE", '"'), ("DOUBLE GRAVE", '"'), ("DOUBLE PRIME", '"'),
    ("DOUBLE APOSTROPHE", '"'),
    ("ACUTE", "'"), ("GRAVE", "'"), ("PRIME", "'"), ("APOSTROPHE", "'"), ("COMMA", "'"),
    ("KORONIS", "'"),
    ("CIRCUMFLEX", "^"), ("CARON", "^"), ("BREVE", "^"), ("UP ARROWHEAD", "^"),
    ("TILDE", "~"), ("PERISPOMENI", "~"),
    ("MACRON", "-"), ("OVERLINE", "-"),
]

# General punctuation by the words of their names.
PUNCTUATION_RULES = [
    ("DOUBLE", "QUOTATION", '"'), ("", "QUOTATION", "'"), ("", "HYPHEN", "-"),
    ("", "DASH", "-"), ("", "BAR", "-"), ("DOUBLE", "PRIME", '"'), ("", "PRIME", "'"),
]

CYRILLIC_BASE = {"A": "A", "IE": "E", "O": "O"}


def latin_letter(code):
    """The base letter of a Latin letter with marks, in its case, or None."""
    base = unicodedata.normalize("NFD", chr(code))[0]
    if base.isascii() and base.isalpha():
        return base
    match = re.match(r"LATIN (CAPITAL |SMALL )?LETTER (.*?)(?: WITH .*| REVERSED)?$",
                     unicodedata.name(chr(code), ""))
    if not match:
        return None
    letter = match.group(2)
    for shape in LETTER_SHAPES:
        if letter.startswith(shape):
            letter = letter[len(shape):]
    if len(letter) == 1 and letter.isalpha():
        text = letter.lower()
    else:
        text = NAMED_LETTERS.get(letter)
    if text is None:
        return None
    return text.upper() if match.group(1) == "CAPITAL " else text


def mark(code):
    if not 0x2B0 <= code <= 0x36F:
        return None
    name = unicodedata.name(chr(code), "")
    letter = re.match(r"MODIFIER LETTER SMALL (?:CAPITAL )?(?:TURNED |INVERTED )?([A-Z])(?: |$)", name)
    if letter:
        return letter.group(1).upper() if "CAPITAL" in name else letter.group(1).lower()
    for word, text in MARK_RULES:
        if word in name:
            return text
    return None


def punctuation(code):
    if not 0x2010 <= code <= 0x205A:
        return None
    name = unicodedata.name(chr(code), "")
    for first, second, text in PUNCTUATION_RULES:
        if first in name and second in name:
            return text
    return None


def cyrillic(code):
    match = re.match(r"CYRILLIC (CAPITAL|SMALL) LETTER (\w+) WITH", unicodedata.name(chr(code), ""))
    if not match or match.group(2) not in CYRILLIC_BASE:
        return None
    text = CYRILLIC_BASE[match.group(2)]
    return text if match.group(1) == "CAPITAL" else text.lower()


def transliterate(code):
    if code in FIXED:
        return FIXED[code]
    for rule in (latin_letter, cyrillic, mark, punctuation):
        text = rule(code)
        if text:
            return text
    return None


def c_literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    entries = []
    for low, high in KEY_RANGES:
        for code in range(low, high + 1):
            text = transliterate(code)
            if not text:
                sys.exit("no transliteration for U+%04X %s" % (code, unicodedata.name(chr(code), "?")))
            if len(text) > 5 or not all(32 <= ord(c) <= 126 for c in text):
                sys.exit("bad transliteration %r for U+%04X" % (text, code))
            entries.append((code, text))
    if len(entries) != 643:
        sys.exit("expected 643 entries, got %d" % len(entries))
    lines = [
        "// Generated by tools/gen_translit_table.py; edit the script, not this file.",
        '#include "runtime/transliteration_table.h"',
        "",
        "const krel_transliteration_entry krel_transliteration_table[] = {",
    ]
    for code, text in entries:
        lines.append("    {%d, %s},  // U+%04X %s" % (code, c_literal(text), code,
                                                      unicodedata.name(chr(code), "C1 control as Windows-1252")))
    lines.append("};")
    lines.append("")
    lines.append("const int krel_transliteration_table_size =")
    lines.append("    (int)(sizeof(krel_transliteration_table) / sizeof(krel_transliteration_table[0]));")
    with open("runtime/transliteration_table.cpp", "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")
    # Keep the committed file in the project's format.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", "--style=file", "runtime/transliteration_table.cpp"], check=True)


if __name__ == "__main__":
    main()
