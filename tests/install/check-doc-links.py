#!/usr/bin/env python3
"""Checks that every relative link of every Markdown file under ROOT leads to
a file or folder under ROOT, and that an anchor into a Markdown file names one
of its headings (as GitHub makes them). Prints each broken link.

    check-doc-links.py ROOT"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)
CODE_SPAN = re.compile(r"`[^`\n]*`")


def prose(text):
    """The text without its code blocks and code spans, where brackets are code."""
    return CODE_SPAN.sub("", FENCE.sub("", text))


def anchors(markdown):
    """The anchors of a file's headings: lower case, punctuation dropped,
    spaces as hyphens, a repeated one numbered."""
    seen = {}
    for heading in re.findall(r"^#{1,6}\s+(.*?)\s*#*\s*$", FENCE.sub("", markdown), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        yield slug if count == 0 else f"{slug}-{count}"


def broken_links(root):
    checked = 0
    for markdown in sorted(root.rglob("*.md")):
        text = markdown.read_text(encoding="utf-8")
        for target in LINK.findall(prose(text)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address
            checked += 1
            path, _, anchor = target.partition("#")
            resolved = (markdown.parent / path).resolve() if path else markdown.resolve()
            where = markdown.relative_to(root)
            if root != resolved and root not in resolved.parents:
                yield f"{where}: {target} leads out of {root}"
            elif not resolved.exists():
                yield f"{where}: {target} leads nowhere"
            elif anchor and resolved.suffix == ".md" and anchor not in set(
                    anchors(resolved.read_text(encoding="utf-8"))):
                yield f"{where}: {target} names no heading of {resolved.name}"
    yield checked


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    *broken, checked = broken_links(root)
    for line in broken:
        print(line)
    if not checked:
        print(f"no relative link in the Markdown files under {root}")
        return 1
    if broken:
        return 1
    print(f"all {checked} relative links of the Markdown files resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())
