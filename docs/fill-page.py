#!/usr/bin/python3
"""Puts a script's tables into the page that shows them, and passes them on to stdout:

    SCRIPT | docs/fill-page.py [--fenced] PAGE KEY [KEY ...]

Standard input is split at blank lines into one block per KEY (the last KEY takes the rest).
Each block replaces what stands between the page's lines `<!-- table KEY: ... -->` and
`<!-- end KEY -->`. --fenced puts the whole input, as it is, into one KEY as a text block.
"""
import re
import sys


def main():
    args = sys.argv[1:]
    fenced = args[:1] == ["--fenced"]
    if fenced:
        args = args[1:]
    if len(args) < 2 or (fenced and len(args) != 2):
        sys.exit(__doc__)
    page, keys = args[0], args[1:]
    text = ""
    for line in sys.stdin:  # passed on as it comes: a long benchmark shows its progress
        sys.stdout.write(line)
        sys.stdout.flush()
        text += line
    if fenced:
        blocks = ["```\n" + text.rstrip("\n") + "\n```"]
    else:
        parts = [p.strip("\n") for p in re.split(r"\n\s*\n", text.strip("\n"))]
        blocks = parts[:len(keys) - 1] + ["\n\n".join(parts[len(keys) - 1:])]
        if len(parts) < len(keys):
            sys.exit(f"fill-page.py: {len(parts)} blocks for {len(keys)} keys")
    with open(page) as f:
        content = f.read()
    for key, block in zip(keys, blocks):
        region = re.compile(r"(<!-- table %s:[^\n]*-->\n).*?(<!-- end %s -->)"
                            % (re.escape(key), re.escape(key)), re.S)
        if not region.search(content):
            sys.exit(f"fill-page.py: {page} has no table {key}")
        content = region.sub(lambda m: m.group(1) + block + "\n" + m.group(2), content, count=1)
    with open(page, "w") as f:
        f.write(content)


if __name__ == "__main__":
    main()
