#!/usr/bin/env python3
"""Checks the include graph against the layer order and the link graph.

    check-layers.py --root DIR --layers "platform session ..." --manifest FILE

The manifest has one line per target, written by CMake:
    lib <folder> <linked folder>...      the folder's library and the folders it links directly
    test <folder> <target> <linked folder>...
A file of src/<folder> may include only its own folder and folders it links directly, each
earlier in the layer order, and the folder's CMakeLists must link no layer it does not include.
A test, and any header of tests/ it includes, may include only folders its target reaches
through its links. Exits 1 on a finding.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def included_folders(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return set(INCLUDE.findall(f.read()))


def with_test_headers(path, tests_dir):
    """The file and the headers of tests/ it includes, directly or through each other."""
    seen, todo = [], [path]
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.append(p)
        with open(p, encoding='utf-8', errors='replace') as f:
            for name in ANY_INCLUDE.findall(f.read()):
                for base in (os.path.dirname(p), tests_dir):
                    candidate = os.path.normpath(os.path.join(base, name))
                    if os.path.isfile(candidate):
                        todo.append(candidate)
                        break
    return seen


def files_under(d):
    for base, _, names in os.walk(d):
        for n in sorted(names):
            if n.endswith(SOURCES):
                yield os.path.join(base, n)


def read_manifest(path):
    libs, tests = {}, []
    with open(path, encoding='utf-8') as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == 'lib':
                libs[words[1]] = set(words[2:])
            elif words[0] == 'test':
                tests.append((words[1], words[2], set(words[3:])))
    return libs, tests


def reach(libs, start):
    seen, todo = set(), list(start)
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(libs.get(f, ()))
    return seen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--layers', required=True)
    ap.add_argument('--manifest', required=True)
    a = ap.parse_args()
    layers = a.layers.replace(';', ' ').split()
    rank = {name: i for i, name in enumerate(layers)}
    libs, tests = read_manifest(a.manifest)
    findings = []
    rel = lambda p: os.path.relpath(p, a.root)

    for folder in layers:
        d = os.path.join(a.root, 'src', folder)
        if not os.path.isdir(d):
            continue
        used = set()
        for path in files_under(d):
            for inc in sorted(included_folders(path) & rank.keys()):
                if inc == folder:
                    continue
                used.add(inc)
                if rank[inc] > rank[folder]:
                    findings.append(f'{rel(path)} includes {inc}/, a later layer than {folder}')
                elif folder in libs and inc not in libs[folder]:
                    findings.append(f'{rel(path)} includes {inc}/, which qrv_{folder} does not link')
        for dep in sorted(libs.get(folder, set()) - used):
            findings.append(f'src/{folder}/CMakeLists.txt links qrv_{dep}, which no file of {folder} includes')

    for folder, target, linked in tests:
        reachable = reach(libs, linked)
        d = os.path.join(a.root, 'tests', folder)
        sources = [p for p in files_under(d) if os.path.basename(p).split('.')[0] == target[len(folder) + 1:]]
        for source in sources:
            for path in with_test_headers(source, os.path.join(a.root, 'tests')):
                for inc in sorted(included_folders(path) & rank.keys()):
                    if inc not in reachable:
                        findings.append(f'{rel(path)} includes {inc}/, which {target} does not link')

    for f in findings:
        print(f)
    if findings:
        print(f'layer check failed: {len(findings)} finding(s)')
        return 1
    print('layer check passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
