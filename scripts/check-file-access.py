#!/usr/bin/env python3
"""Checks that every file access of src/ goes through the platform's file unit.

    check-file-access.py [--root DIR] [--allow FILE]

Every call of a file API by path (streams, fopen, open/openat, WriteStringToFile and
ReadFileToString, rename, remove/unlink, folder making, copies, zip_open, pugixml's
load_file/save_file, cairo's file surfaces, libjpeg on a FILE*, links, permissions, folder
walks) in a source file of src/ outside the file unit (src/platform/uDataFiles.* and
uOwnFiles.*) is a finding, unless the allow list names the file and the function that makes
it. Each entry of the allow list (scripts/file-access-allow.txt, one line each, sorted by
file) reads

    src/<folder>/<file> | <function> | <own file it serves> | <why>

and every field must be filled. An entry that matches no site any more is a finding too, so
the list never keeps a site that moved into the unit. The function is the outermost function
whose body holds the call, qualified by its class ("TDoDebug::Log"); a call outside any
function is "<file scope>". Each finding is one line naming file:line, the API and the function.
Exits 1 on a finding, 0 with "file access check passed".
"""
import argparse
import os
import re
import sys

UNIT = {'src/platform/uDataFiles.cpp', 'src/platform/uDataFiles.h',
        'src/platform/uOwnFiles.cpp', 'src/platform/uOwnFiles.h'}

# (API as reported, pattern on code with comments and string contents blanked). A pattern's
# group "args" marks the opening parenthesis where the argument count matters.
APIS = [
    ('std::fstream', r'\b(?:std::)?(?:basic_)?[io]?fstream\b'),
    ('fopen', r'(?<![\w.>])(?:::)?(?:std::)?f(?:re)?open(?:64)?\s*\('),
    ('open', r'(?:(?<![\w.>:])|(?<=::))(?<!\w::)open(?:64)?\s*\((?=\s*[^)\s])'),
    ('stream open', r'[.>]\s*open\s*\((?=\s*[^)\s])'),
    ('open', r'\bposix_spawn_file_actions_addopen\s*\('),
    ('wmf_file_open', r'\bwmf_file_open\s*\('),
    ('openat', r'(?<![\w.>])(?:::)?openat2?\s*\('),
    ('WriteStringToFile', r'\bWriteStringToFile\s*\('),
    ('ReadFileToString', r'\bReadFileToString\s*\('),
    ('AppendToFile', r'\bAppendToFile\s*\('),
    ('rename', r'(?<![\w.>])(?:(?:::)|(?:std::)|(?:fs::)|(?:std::filesystem::))?rename(?:at2?)?\s*\('),
    ('remove', r'(?<![\w.>])(?:(?:::)|(?:fs::)|(?:std::filesystem::))remove(?:_all)?\s*\('),
    ('remove', r'(?<![\w.>:])remove_all\s*\('),
    # std::remove of one argument (a path); of three it is the algorithm.
    ('remove', r'(?<![\w.>:])(?:std::)?remove\s*\((?#one)'),
    ('unlink', r'(?<![\w.>])(?:::)?unlink(?:at)?\s*\('),
    ('rmdir', r'(?<![\w.>])(?:::)?rmdir\s*\('),
    ('ForceDirectories', r'\bForceDirectories\s*\('),
    ('create_directories', r'\bcreate_director(?:y|ies)\s*\('),
    ('mkdir', r'(?<![\w.>])(?:::)?mkdir(?:at)?\s*\('),
    ('mkdtemp', r'(?<![\w.>])(?:::)?mk[sd]temps?\s*\('),
    ('CopyFile', r'\bCopyFile\s*\('),
    ('fs::copy', r'\b(?:fs|filesystem)::copy(?:_file|_symlink)?\s*\('),
    ('zip_open', r'\bzip_open\s*\('),
    ('load_file', r'[.>]\s*load_file\s*\('),
    ('save_file', r'[.>]\s*save_file\s*\('),
    ('cairo file surface', r'\bcairo_(?:pdf|ps|svg)_surface_create\s*\('),
    ('cairo file surface', r'\bcairo_surface_write_to_png\s*\('),
    ('cairo file surface', r'\bcairo_image_surface_create_from_png\s*\('),
    ('jpeg on FILE*', r'\bjpeg_stdio_(?:src|dest)\s*\('),
    ('link', r'(?<![\w.>])(?:::)?(?:sym)?link(?:at)?\s*\('),
    ('link', r'\bcreate_(?:hard_link|symlink|directory_symlink)\s*\('),
    ('chmod', r'(?<![\w.>])(?:::)?f?chmodat\s*\(|(?<![\w.>])(?:::)?chmod\s*\('),
    ('fs::permissions', r'\b(?:fs|filesystem)::permissions\s*\('),
    ('opendir', r'(?<![\w.>])(?:::)?(?:opendir|scandir)\s*\('),
    ('directory_iterator', r'\b(?:recursive_)?directory_iterator\b'),
]
def top_level_args(code, open_paren):
    """The number of arguments of the call whose '(' stands at `open_paren`."""
    depth, count, empty = 0, 1, True
    for ch in code[open_paren:open_paren + 2000]:
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
            if depth == 0:
                return 0 if empty else count
        elif ch == ',' and depth == 1:
            count += 1
        elif depth >= 1 and not ch.isspace():
            empty = False
    return count


TYPES = {'std::fstream', 'directory_iterator'}
COMPILED = [(name, re.compile(p)) for name, p in APIS]

KEYWORDS = {'if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'decltype', 'alignof',
            'noexcept', 'requires', 'static_assert', 'alignas', 'operator'}


def is_digit_separator(text, i):
    """True when the quote at `i` separates digits of a number (1'000'000), not a literal (U'|')."""
    k = i
    while k > 0 and (text[k - 1].isalnum() or text[k - 1] in "'."):
        k -= 1
    return k < i and text[k].isdigit() and i + 1 < len(text) and text[i + 1].isalnum()


def blank(text):
    """The code with comments removed and string and character literals emptied; lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + '\n' * text.count('\n', i, end))
            i = end
        elif c in '"\'':
            if c == '\'' and is_digit_separator(text, i):
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            # A line continued inside the literal keeps its line count.
            out.append(c + c + '\n' * text.count('\n', i, min(j, n)))
            i = j + 1
        else:
            out.append(c)
            i += 1
    # Preprocessor lines (#include <fstream>) name no call.
    return re.sub(r'^[ \t]*#[^\n]*(?:\\\n[^\n]*)*', lambda m: '\n' * m.group(0).count('\n'), ''.join(out), flags=re.M)


def head_name(head, in_class):
    """The function a definition's head names ("A::B"), or None when the head is no function."""
    h = re.sub(r'\s+', ' ', head).strip()
    h = re.sub(r'^(?:template ?<[^{]*?> ?)+', '', h)
    if not h or '(' not in h:
        return None
    if re.match(r'^(?:namespace|class|struct|union|enum|extern)\b', h):
        return None
    if '=' in h.split('(', 1)[0]:  # "auto f = [..](..) {" and initialisers
        return None
    depth = 0
    for idx, ch in enumerate(h):
        if ch == '(' and depth == 0:
            m = re.search(r'((?:~?[A-Za-z_]\w*(?:<[^()]*>)?::)*(?:operator\s*\S+?|~?[A-Za-z_]\w*))\s*$', h[:idx])
            if not m:
                return None
            name = m.group(1).replace(' ', '')
            if name.split('::')[-1] in KEYWORDS:
                return None
            return name
        if ch in '<':
            depth += 0
    return None


def sites(path, rel):
    with open(path, encoding='utf-8', errors='replace') as f:
        code = blank(f.read())
    # Where each function's body begins and ends, as (start, end, name).
    bodies = []
    scopes = []
    stack = []  # (kind, name, start)
    last = 0
    for i, ch in enumerate(code):
        if ch in ';':
            last = i + 1
        elif ch == '{':
            head = code[last:i]
            inside_function = any(k == 'function' for k, _, _ in stack)
            kind, name = 'block', None
            if not inside_function:
                m = re.search(r'\b(class|struct|union)\s+(?:\w+\s+)*?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{()]*)?$',
                              re.sub(r'\s+', ' ', head).strip())
                if re.search(r'\bnamespace\b[^(]*$', head):
                    kind = 'namespace'
                elif m and '(' not in head.split(m.group(1), 1)[1]:
                    kind, name = 'class', m.group(2)
                else:
                    fn = head_name(head, any(k == 'class' for k, _, _ in stack))
                    if fn:
                        classes = [n for k, n, _ in stack if k == 'class']
                        if classes and '::' not in fn:
                            fn = '::'.join(classes) + '::' + fn
                        kind, name = 'function', fn
            stack.append((kind, name, i))
            last = i + 1
        elif ch == '}':
            if stack:
                kind, name, start = stack.pop()
                if kind == 'function':
                    bodies.append((start, i, name))
                scopes.append((kind, name, start, i))
            last = i + 1
    line_starts = [0]
    for i, ch in enumerate(code):
        if ch == '\n':
            line_starts.append(i + 1)

    def line_of(pos):
        lo, hi = 0, len(line_starts)
        while lo + 1 < hi:
            mid = (lo + hi) // 2
            if line_starts[mid] <= pos:
                lo = mid
            else:
                hi = mid
        return lo + 1

    def function_at(pos):
        best = None
        for start, end, name in bodies:
            if start < pos < end and (best is None or start < best[0]):
                best = (start, name)
        return best[1] if best else None

    def scope_at(pos):
        inner = None
        for kind, name, start, end in scopes:
            if kind == 'class' and start < pos < end and (inner is None or start > inner[0]):
                inner = (start, name)
        return f'<class {inner[1]}>' if inner else '<file scope>'

    def declares(api, m):
        # Outside a function body: a declaration names a type or a function and calls nothing;
        # a variable of a stream type made with a path does.
        if api in TYPES:
            return not re.match(r'\s*[&*]?\s*[A-Za-z_]\w*\s*[({]\s*[^)}\s]', code[m.end():m.end() + 200])
        before = code[max(0, m.start() - 200):m.start()]
        return bool(re.search(r'[\w>*&]\s+(?:[\w:]*::)?$', before))

    found = []
    seen = set()
    for api, rx in COMPILED:
        for m in rx.finditer(code):
            pos = m.start()
            line = line_of(pos)
            key = (line, api)
            if key in seen:
                continue
            if '(?#one)' in rx.pattern and top_level_args(code, m.end() - 1) != 1:
                continue
            # A lambda or local of the same name ("auto rename = [...]") is no file API.
            bare = re.match(r'\s*([A-Za-z_]\w*)\s*\($', m.group(0))
            if bare and re.search(r'\bauto\s+' + bare.group(1) + r'\s*=', code):
                continue
            seen.add(key)
            fn = function_at(pos)
            if fn is None:
                if declares(api, m):
                    continue
                fn = scope_at(pos)
            found.append((rel, line, api, fn))
    return found


def read_allow(path):
    entries = []
    if not os.path.exists(path):
        return entries, []
    problems = []
    with open(path, encoding='utf-8') as f:
        for no, raw in enumerate(f, 1):
            text = raw.strip()
            if not text or text.startswith('#'):
                continue
            parts = [p.strip() for p in text.split('|')]
            if len(parts) != 4 or not all(parts):
                problems.append(f'{os.path.basename(path)}:{no}: an entry needs file | function | own file | why')
                continue
            entries.append((parts[0], parts[1], no))
    return entries, problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    ap.add_argument('--root', default=os.getcwd())
    ap.add_argument('--allow', default=None)
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    allow_path = args.allow or os.path.join(root, 'scripts', 'file-access-allow.txt')
    if not os.path.isdir(os.path.join(root, 'src')):
        print(f'{root} holds no src/', file=sys.stderr)
        return 2
    found = []
    for folder, dirs, files in os.walk(os.path.join(root, 'src')):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h', '.cc', '.hpp')):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            if rel in UNIT:
                continue
            found.extend(sites(path, rel))
    entries, findings = read_allow(allow_path)
    allowed = {(f, fn) for f, fn, _ in entries}
    used = set()
    for rel, line, api, fn in sorted(found):
        if (rel, fn) in allowed:
            used.add((rel, fn))
            continue
        findings.append(f'{rel}:{line}: {api} in {fn} is a file access outside the file unit')
    for f, fn, no in entries:
        if (f, fn) not in used:
            findings.append(f'{os.path.basename(allow_path)}:{no}: {f} | {fn} matches no file access any more')
    for text in findings:
        print(text)
    if findings:
        print(f'file access check failed: {len(findings)} finding(s)')
        return 1
    print('file access check passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
