#!/usr/bin/env python3
"""Checks that every name README.md and docs/**/*.md give for something in
the tree is there, so that the pages cannot drift from the code.

Usage: scripts/lib/check-docs.py [ROOT]   (default: the checkout this is in)

What is checked, in prose and tables (fenced code blocks are examples and are
not read):
  - links [text](target) and [id]: target: the target, relative to the page,
    must exist (the #anchor part is dropped);
  - `code` spans that name a path: a span with a slash is a path from the
    top of the tree (a folder when it ends in "/"; * and ? are globs that
    must match something); a span without a slash that ends in a source
    extension (.h .cpp .sh .py .md .wxs ...) must be a file somewhere in the
    tree; a span of several words is a command, whose first word (after
    any NAME=value settings) is checked the same way;
  - `NAME.exe` and `NAME.dll`: NAME must be a CMake target or OUTPUT_NAME;
    `NAME_test`, `NAME_test_win`, `fuzz_NAME`, and any span right after the
    word "target": a CMake target;
  - `QV_...` settings: the name must appear in a file of the tree that is not
    a page (.md);
  - `NAME = NUMBER` (or `NAME=NUMBER`): a constant, which some file of the
    tree that is not a page must define with that value.
Not names in the tree, so never flagged: registry and Windows paths
(anything with a backslash, a drive letter or a leading HK), URLs (with
"://"), switches (a leading "/" or "-"), placeholders (anything with "<",
"[" or "{" or "..."), what the build makes (starting with "build/" or
"bin/"), and paths leading out of the tree ("../" in a span).

Prints one line per missing name ("FILE:LINE: missing KIND NAME"), then
"docs figures: ..." and "N passed, N failed" (one test per distinct name of
a page). Exits non-zero when a name is missing.
"""
import fnmatch
import glob
import os
import re
import sys

SOURCE_EXTENSIONS = (".h", ".cpp", ".sh", ".py", ".md", ".txt", ".cmake", ".wxs", ".mc", ".rc",
                     ".manifest", ".patch", ".snmprec")
SKIP_DIRS = {".git", "build"}
TARGET_CALL = re.compile(
    r"\b(?:add_executable|add_library|add_custom_target|qv_test|qv_fuzzer|qv_fixture_dll)"
    r"\(\s*([A-Za-z0-9_.+-]+)")
OUTPUT_NAME = re.compile(r"\bOUTPUT_NAME\s+([A-Za-z0-9_.+-]+)")
TARGET_LIKE = re.compile(r"^(?:[a-z0-9_]+_test(?:_win)?|fuzz_[a-z0-9_]+)$")
SETTING = re.compile(r"^QV_[A-Z0-9_]+$")
CONSTANT = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*) ?= ?([0-9][0-9A-Fa-fx *]*)$")
INLINE_LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(\S+)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")


def walk_tree(root):
    files, dirs = set(), set()
    for here, subdirs, names in os.walk(root):
        subdirs[:] = [d for d in subdirs if d not in SKIP_DIRS or here != root]
        rel = os.path.relpath(here, root)
        if rel != ".":
            dirs.add(rel.replace(os.sep, "/"))
        for name in names:
            files.add(os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/"))
    return files, dirs


def cmake_targets(root, files):
    targets = set()
    for path in files:
        if path.endswith("CMakeLists.txt") or path.endswith(".cmake"):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            targets.update(m.group(1) for m in TARGET_CALL.finditer(text))
            targets.update(m.group(1) for m in OUTPUT_NAME.finditer(text))
    return {t for t in targets if "$" not in t}


def not_a_tree_name(token):
    return ("\\" in token or "://" in token or re.match(r"^[A-Za-z]:", token) or
            token.startswith(("HK", "/", "-", "build/", "bin/", "../")) or
            any(c in token for c in "<[{") or "..." in token)


class Checker:
    def __init__(self, root):
        self.root = root
        self.files, self.dirs = walk_tree(root)
        self.basenames = {p.rsplit("/", 1)[-1] for p in self.files}
        self.targets = cmake_targets(root, self.files)
        self._tree_text = None

    def tree_text(self):
        # Read once, and only when a page names a setting or a constant.
        if self._tree_text is None:
            parts = []
            for path in sorted(self.files):
                if path.endswith(".md") or path.startswith("tests/fuzz/corpus/"):
                    continue
                try:
                    with open(os.path.join(self.root, path), encoding="utf-8") as f:
                        parts.append(f.read())
                except (UnicodeDecodeError, OSError):
                    continue
            self._tree_text = "\n".join(parts)
        return self._tree_text

    def path_exists(self, path):
        path = path.rstrip("/") if path != "/" else path
        if any(c in path for c in "*?"):
            return bool(glob.glob(os.path.join(self.root, path)))
        return path in self.files or path in self.dirs

    def check_span(self, token, after_target_word):
        """Returns (kind, ok) for a name the span gives, or None when it names
        nothing in the tree."""
        constant = CONSTANT.match(token)
        if constant:
            value = r"\s*".join(re.escape(part) for part in constant.group(2).split())
            pattern = r"\b" + re.escape(constant.group(1)) + r"\s*=\s*" + value + r"(?![0-9A-Za-z])"
            return ("constant", re.search(pattern, self.tree_text()) is not None)
        words = token.split()
        # A command's settings (NAME=value) come before the command itself.
        while len(words) > 1 and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
            words.pop(0)
        if len(words) == 1 and words[0] != token:
            return self.check_span(words[0], after_target_word)
        if not words:
            return None
        if len(words) > 1:
            first = words[0]
            if "/" in first or first.endswith(SOURCE_EXTENSIONS):
                return self.check_span(first, False)
            return None
        if not_a_tree_name(token):
            return None
        if after_target_word and re.match(r"^[A-Za-z0-9_.+-]+$", token):
            return ("target", token in self.targets)
        if SETTING.match(token):
            return ("setting", re.search(r"\b" + token + r"\b", self.tree_text()) is not None)
        if "/" in token:
            return ("path", self.path_exists(token))
        stem, ext = os.path.splitext(token)
        if ext in (".exe", ".dll"):
            return ("program", stem in self.targets)
        if TARGET_LIKE.match(token):
            return ("target", token in self.targets)
        if token.endswith(SOURCE_EXTENSIONS) and not token.startswith("."):
            if any(c in token for c in "*?"):
                return ("file", bool(fnmatch.filter(self.basenames, token)))
            return ("file", token in self.basenames)
        return None

    def check_link(self, page, target):
        if "://" in target or target.startswith(("mailto:", "#")):
            return None
        target = target.split("#", 1)[0]
        if not target:
            return None
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), target)).replace(os.sep, "/")
        return ("link", self.path_exists(resolved))

    def check_page(self, page):
        """Yields (line, kind, name, ok) for every name the page gives."""
        with open(os.path.join(self.root, page), encoding="utf-8") as f:
            lines = f.read().split("\n")
        fence = None
        for number, line in enumerate(lines, 1):
            stripped = line.lstrip()
            if fence:
                if stripped.startswith(fence):
                    fence = None
                continue
            if stripped.startswith(("```", "~~~")):
                fence = stripped[:3]
                continue
            reference = REFERENCE_LINK.match(line)
            if reference:
                found = self.check_link(page, reference.group(1))
                if found:
                    yield (number, found[0], reference.group(1), found[1])
                continue
            for match in CODE_SPAN.finditer(line):
                token = match.group(2).strip()
                before = line[:match.start()].rstrip().lower()
                found = self.check_span(token, before.endswith(("target", "targets")))
                if found:
                    yield (number, found[0], token, found[1])
            for match in INLINE_LINK.finditer(CODE_SPAN.sub("", line)):
                found = self.check_link(page, match.group(1))
                if found:
                    yield (number, found[0], match.group(1), found[1])


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    checker = Checker(root)
    pages = ["README.md"] if os.path.isfile(os.path.join(root, "README.md")) else []
    pages += sorted(p for p in checker.files if p.startswith("docs/") and p.endswith(".md"))
    passed = failed = 0
    for page in pages:
        seen = set()
        for number, kind, name, ok in checker.check_page(page):
            if (kind, name) in seen:
                continue
            seen.add((kind, name))
            if ok:
                passed += 1
            else:
                failed += 1
                print(f"{page}:{number}: missing {kind} {name}")
    if not pages:
        print("no README.md and no docs/*.md")
        failed += 1
    print(f"docs figures: {len(pages)} pages, {passed + failed} names")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
