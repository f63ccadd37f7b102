#!/usr/bin/env python3
"""Checks that the code map names files that exist.

    check-code-map.py --root DIR

A comment of a header src/<folder>/<unit>.h that names a source file ("uDbCallLoad.cpp",
"uFennicQueryHtml*.cpp") names a file of that folder: the headers of sliced classes say which
file holds each section, and a file renamed or merged away must not stay named there; a path
from the root ("src/import/uImport.cpp", as the wiring's slots name who fills them) names that
file. Every
file docs/ARCHITECTURE.md names (a path "src/...", "tests/...", "scripts/...", "cmake/...",
"sql/...", or a bare unit file name such as "uMainJobs.cpp") must exist under the root.

The page's tables of sliced classes ("**`TClass`** (`src/<folder>/<unit>.h`, N files)", then a
table of files or a sentence naming them) must name N files, each of which defines members of
the class, and every file of that folder that defines members of the class must be named. Every
code name the page gives in backticks (`TfmMain::FormShow`, `WireImportProgram`, `QRV_LAYERS`)
must occur in the sources: each of its parts as a word, and for `Class::member` both in one
file. In the section "Rules that live in one place", each rule's header must exist and declare
every routine named beside it (each name a word of that header). Exits 1 on a finding.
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
    sources = source_texts(root)
    findings += class_table_findings(root, text, sources) + code_name_findings(text, sources)
    findings += rule_findings(root, text)
    return findings


RULES_HEAD = '## Rules that live in one place'
RULE_ROW = re.compile(r'^\|(.*)\| *`([^`]+\.h)` *\|(.*)\| *$', re.M)


def rule_findings(root, text):
    """Each row of the rules table: | rule | `header` | `Routine`, `Routine` |."""
    start = text.find(RULES_HEAD)
    if start < 0:
        return []
    body = text[start + len(RULES_HEAD):]
    end = body.find('\n## ')
    body = body if end < 0 else body[:end]
    findings = []
    for m in RULE_ROW.finditer(body):
        header, routines = m.group(2), CODE_SPAN.findall(m.group(3))
        path = os.path.join(root, header)
        if not os.path.exists(path):
            findings.append(f'docs/ARCHITECTURE.md, rules: {header} does not exist')
            continue
        if not routines:
            findings.append(f'docs/ARCHITECTURE.md, rules: {header} names no routine')
        with open(path, encoding='utf-8', errors='replace') as f:
            words = set(WORD.findall(f.read()))
        for name in routines:
            if name not in words:
                findings.append(f'docs/ARCHITECTURE.md, rules: {header} does not declare {name}')
    return findings


SOURCE_SUFFIXES = ('.cpp', '.h', '.sql', '.cmake', '.py', '.sh', '.txt')
CLASS_HEAD = re.compile(r'^\*\*`(\w+)`\*\* \(`(src/[\w/]+\.h)`, (\d+) files[^)]*\)(.*)$', re.M)
TABLE_FILE = re.compile(r'^\| *([\w]+\.cpp) *\|', re.M)
CODE_SPAN = re.compile(r'`([^`\n]+)`')
CODE_NAME = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*(?:::~?[A-Za-z_][A-Za-z0-9_]*)*(?:\(\))?$')
WORD = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


def source_texts(root):
    """The text of every source file under the root, by path (build trees, .git and docs/ left out)."""
    texts = {}
    for base, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ('.git', 'docs') and not d.startswith('build')]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES) or name == 'CMakeLists.txt':
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    texts[path] = f.read()
    return texts


def defines_members(text, cls):
    """A definition starts its line: `void TClass::Name(`, never an indented call."""
    return re.search(r'^(?!\s)[^;\n]*\b' + re.escape(cls) + r'::~?\w+\s*\(', text, re.M) is not None


def class_table_findings(root, text, sources):
    findings = []
    for m in CLASS_HEAD.finditer(text):
        cls, header, count, rest = m.group(1), m.group(2), int(m.group(3)), m.group(4)
        after = text[m.end():].lstrip('\n')
        if after.startswith('|'):
            files = TABLE_FILE.findall(after.split('\n\n', 1)[0])
        else:
            files = SOURCE_NAME.findall(rest + '\n' + text[m.end():].split('\n\n', 1)[0])
        folder = os.path.join(root, os.path.dirname(header))
        where = f'docs/ARCHITECTURE.md, {cls}'
        if len(files) != count:
            findings.append(f'{where}: says {count} files and names {len(files)}')
        defining = {os.path.basename(p) for p, t in sources.items()
                    if os.path.dirname(p) == folder and p.endswith('.cpp') and defines_members(t, cls)}
        for name in files:
            if os.path.exists(os.path.join(folder, name)) and name not in defining:
                findings.append(f'{where}: {name} defines no member of {cls}')
        for name in sorted(defining - set(files)):
            findings.append(f'{where}: {name} defines members of {cls} and is not named')
    return findings


def code_name_findings(text, sources):
    words_by_file = {p: set(WORD.findall(t)) for p, t in sources.items()}
    every_word = set().union(*words_by_file.values()) if words_by_file else set()
    findings = []
    for span in sorted(set(CODE_SPAN.findall(text))):
        if not CODE_NAME.match(span):
            continue  # paths, commands, patterns and texts: the file checks cover the paths
        parts = span.replace('()', '').replace('~', '').split('::')
        missing = [p for p in parts if p not in every_word]
        if missing:
            findings.append(f'docs/ARCHITECTURE.md names `{span}`, and no source holds {", ".join(missing)}')
        elif len(parts) > 1 and not any(set(parts) <= w for w in words_by_file.values()):
            findings.append(f'docs/ARCHITECTURE.md names `{span}`, and no source holds its parts together')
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
