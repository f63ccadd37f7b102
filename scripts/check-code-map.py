#!/usr/bin/env python3
"""Checks that the code map names files that exist.

    check-code-map.py --root DIR

A comment of a header src/<folder>/<unit>.h that names a source file ("uDbCallLoad.cpp",
"uFennicQueryHtml*.cpp") names a file of that folder: the headers of sliced classes say which
file holds each section, and a file renamed or merged away must not stay named there; a path
from the root ("src/import/uImport.cpp", as the wiring's slots name who fills them) names that
file. Every
file docs/ARCHITECTURE.md names (a path "src/...", "tests/...", "scripts/...", "cmake/...",
"sql/...", or a bare unit file name such as "uMainJobs.cpp") must exist under the root. Exits 1
on a finding.
"""
import argparse
import glob
import os
import re
import sys

COMMENT = re.compile(r'//(.*)$', re.M)
SOURCE_NAME = re.compile(r'\b([uU][A-Za-z0-9_]*\*?\.cpp)\b')
SOURCE_PATH = re.compile(r'\b(src/[A-Za-z0-9_]+/(?:main/)?[uU][A-Za-z0-9_]*\*?\.cpp)\b')
DOC_PATH = re.compile(r'\b((?:src|tests|scripts|cmake|sql)/[A-Za-z0-9_./*-]*[A-Za-z0-9_*/])')
DOC_NAME = re.compile(r'(?<![/A-Za-z0-9_])([uU][A-Za-z0-9_]*\*?\.(?:cpp|h))\b')


def header_findings(root):
    findings = []
    for header in sorted(glob.glob(os.path.join(root, 'src', '*', '*.h'))):
        folder = os.path.dirname(header)
        with open(header, encoding='utf-8', errors='replace') as f:
            text = f.read()
        names = set()
        paths = set()
        for comment in COMMENT.findall(text):
            # A file of another folder is named by its path from the root.
            paths.update(SOURCE_PATH.findall(comment))
            names.update(SOURCE_NAME.findall(SOURCE_PATH.sub('', comment)))
        rel = os.path.relpath(header, root)
        for name in sorted(names):
            if not glob.glob(os.path.join(folder, name)):
                findings.append(f'{rel} names {name}, which {os.path.relpath(folder, root)} does not hold')
        for path in sorted(paths):
            if not glob.glob(os.path.join(root, path)):
                findings.append(f'{rel} names {path}, which does not exist')
    return findings


def doc_findings(root):
    doc = os.path.join(root, 'docs', 'ARCHITECTURE.md')
    if not os.path.exists(doc):
        return []
    with open(doc, encoding='utf-8') as f:
        text = f.read()
    known = set()
    for base, _, files in os.walk(root):
        if os.sep + 'build' in base[len(root):] or os.sep + '.git' in base[len(root):]:
            continue
        known.update(files)
    findings = []
    for path in sorted(set(DOC_PATH.findall(text))):
        if not glob.glob(os.path.join(root, path.rstrip('/'))):
            findings.append(f'docs/ARCHITECTURE.md names {path}, which does not exist')
    for name in sorted(set(DOC_NAME.findall(text))):
        pattern = re.compile('^' + re.escape(name).replace(r'\*', '.*') + '$')
        if not any(pattern.match(k) for k in known):
            findings.append(f'docs/ARCHITECTURE.md names {name}, which no folder holds')
    return findings


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--root', required=True)
    a = p.parse_args()
    root = os.path.abspath(a.root)
    findings = header_findings(root) + doc_findings(root)
    for line in findings:
        print(line)
    if findings:
        return 1
    print('code map check passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
