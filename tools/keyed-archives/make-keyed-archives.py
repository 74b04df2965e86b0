#!/usr/bin/env python3
"""Writes the keyed-archive fixtures of the book-archive importer tests as binary property lists:
   python3 tools/keyed-archives/make-keyed-archives.py tests/fixtures/exchange/booxter
Run by hand after changing them; the tests only read the files."""

import plistlib
import sys
from plistlib import UID


def archive(objects, root=1):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": UID(root)}, "$objects": objects}, fmt=plistlib.FMT_BINARY)


def klass(name, *parents):
    return {"$classname": name, "$classes": [name, *parents, "NSObject"]}


def library():
    o = ["$null"]

    def add(x):
        o.append(x)
        return UID(len(o) - 1)

    o.append(None)  # root, filled below
    dict_class = add(klass("NSMutableDictionary", "NSDictionary"))
    array_class = add(klass("NSMutableArray", "NSArray"))
    string_class = add(klass("NSMutableString", "NSString"))
    date_class = add(klass("NSDate"))
    book_class = add(klass("BXBook"))
    smart_class = add(klass("BXSmartList"))
    layout_class = add(klass("BXLayout"))

    def book(title, authors, signed, read, isbn=None, date=None):
        fields = {"$class": book_class,
                  "BooxTitleKey": add({"$class": string_class, "NS.string": title}),
                  "BooxAuthorsKey": add({"$class": array_class, "NS.objects": [add(a) for a in authors]}),
                  "BooxSignedKey": signed, "BooxReadKey": read}
        if isbn:
            fields["BooxIsbnKey"] = add(isbn)
        if date is not None:
            fields["BooxDateObtainedKey"] = add({"$class": date_class, "NS.time": date})
        return add(fields)

    first = book("Two Hands", ["First Author", "Second Author"], True, False, "0306406152", 126230400.0)
    second = book("Alone", ["Solo"], 0, 1)
    not_a_book = add({"$class": dict_class, "NS.keys": [add("state")], "NS.objects": [21]})
    books = add({"$class": dict_class, "NS.keys": [add("b1"), add("b2"), add("x")],
                 "NS.objects": [first, second, not_a_book]})
    lists = add({"$class": smart_class})
    layout = add({"$class": layout_class})
    o[1] = {"$class": dict_class, "NS.keys": [add("bookDictionary"), add("smartLists"), add("layout")],
            "NS.objects": [books, lists, layout]}
    return archive(o)


def cycle():
    # An array that holds itself.
    return archive(["$null", {"$class": UID(2), "NS.objects": [UID(1)]}, klass("NSArray")])


def bomb(levels=40):
    # Each level's array holds the level below twice: 2^40 leaves if expanded.
    o = ["$null", None, klass("NSArray"), "leaf"]
    below = UID(3)
    for _ in range(levels):
        o.append({"$class": UID(2), "NS.objects": [below, below]})
        below = UID(len(o) - 1)
    o[1] = {"$class": UID(len(o)), "NS.keys": [UID(len(o) + 1)], "NS.objects": [below]}
    o.append(klass("NSDictionary"))
    o.append("bookDictionary")
    return archive(o)


def foreign():
    return archive(["$null", {"$class": UID(2)}, klass("NSWindow")])


def main():
    folder = sys.argv[1]
    for name, data in (("library.booxter", library()), ("cycle.booxter", cycle()), ("bomb.booxter", bomb()),
                       ("foreign.booxter", foreign())):
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
