#!/usr/bin/env python3
"""Checks the built objects: only the file unit reaches the file system.

    check-objects.py dump --out FILE --source-dir src/<folder> OBJECT...
    check-objects.py check (--symbols DIR | --tree BUILD) [--expect T1;T2...]
                           [--allow FILE] [--xml-allow FILE]
    check-objects.py planted --cxx COMPILER [--allow FILE] [--expect RE] [--forbid RE] SOURCE...

`dump` writes the undefined symbols of each object (`nm -u -C`, demangled) under the source file
it was compiled from; the build runs it for every library of src/ and the two programs once
they are linked (cmake/QrvObjectCheck.cmake), so the check needs no object file when it runs.

`check` reads those lists (--symbols, the folder of the lists; --tree, the objects or static
libraries of a build tree, or its lists when the objects are gone) and fails on every object
outside the file unit (src/platform/uDataFiles*.cpp, src/platform/uOwnFiles*.cpp) that calls
a file-system entry point of a family below - libc calls by name (their 64-bit and fortified
names too), libstdc++ file streams, std::filesystem operations (not std::filesystem::path, which
is arithmetic on names), processes started by name, and the libraries' openers by name - unless
the allow list names the object with that family. A second rule of the same form holds
pugixml's parses and saves (xml_document::load_*, save_file, xml_node::append_buffer) to
src/session/uXmlDoc.cpp, with a list of its own. Each allow entry reads

    src/<folder>/<file>.cpp | <family> | <own file or boundary it serves> | <why>

An entry that matches no call of its
object any more fails the check (so does one naming an object that is not built). Exits 1 on
a finding, 0 with "object check passed".

`planted` compiles each SOURCE as the object src/planted/<name>.cpp, at -O0 and at -O2, and
checks them alone: it passes when each build fails the check with every finding --expect names
and none that --forbid names.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

FILE_UNIT = re.compile(r'^src/platform/u(?:DataFiles|OwnFiles)[A-Za-z0-9_]*\.cpp$')
XML_HOME = re.compile(r'^src/session/uXmlDoc[A-Za-z0-9_]*\.cpp$')


def libc(*names):
    """The names with their 64-bit forms (open and open64, stat and stat64...)."""
    out = set()
    for n in names:
        out.add(n)
        out.add(n + '64')
    return out


# family -> (C names, patterns on the demangled C++ name)
FAMILIES = {
    'open': (libc('open', 'openat', 'creat', 'fopen', 'freopen', '__open_2', '__openat_2',
                  'name_to_handle_at', 'open_by_handle_at') | {'__open64_2', '__openat64_2'}, []),
    'temporary file': (libc('mkstemp', 'mkostemp', 'mkstemps', 'mkostemps', 'mkdtemp', 'mktemp',
                            'tmpfile', 'tmpnam', 'tmpnam_r', 'tempnam'), []),
    'rename': (libc('rename', 'renameat', 'renameat2'), []),
    'remove': (libc('remove', 'unlink', 'unlinkat', 'rmdir'), []),
    'make': (libc('mkdir', 'mkdirat', 'mkfifo', 'mkfifoat', 'mknod', 'mknodat', '__xmknod',
                  '__xmknodat'), []),
    'truncate': (libc('truncate'), []),
    'link': (libc('link', 'linkat', 'symlink', 'symlinkat'), []),
    'mode and owner': (libc('chmod', 'fchmodat', 'fchmodat2', 'lchmod', 'chown', 'lchown', 'fchownat', 'utime',
                            'utimes', 'lutimes', 'utimensat', 'futimesat', 'setxattr',
                            'lsetxattr', 'removexattr', 'lremovexattr'), []),
    'probe': (libc('stat', 'lstat', 'fstatat', '__xstat', '__lxstat', '__fxstatat', 'statx',
                   'access', 'faccessat', 'faccessat2', 'euidaccess', 'eaccess', 'readlink', 'readlinkat',
                   '__readlink_chk', '__readlinkat_chk', 'realpath', '__realpath_chk',
                   'canonicalize_file_name', 'statfs', 'statvfs', 'pathconf', 'getxattr',
                   'lgetxattr', 'listxattr', 'llistxattr', 'inotify_add_watch', 'fanotify_mark'), []),
    'folder walk': (libc('opendir', 'fdopendir', 'scandir', 'scandirat', 'nftw', 'ftw', 'glob',
                         'chdir', 'chroot'), []),
    'process': (libc('popen', 'system', 'execl', 'execle', 'execlp', 'execv', 'execve', 'execvp',
                     'execvpe', 'execveat', 'fexecve', 'posix_spawn', 'posix_spawnp', 'wordexp',
                     'posix_spawn_file_actions_addopen', 'posix_spawn_file_actions_addchdir_np'), []),
    'library load': (libc('dlopen', 'dlmopen', 'dlsym', 'dlvsym'), []),
    'raw system call': ({'syscall'}, []),
    'mount': ({'mount', 'umount', 'umount2', 'swapon', 'swapoff', 'acct', 'quotactl'}, []),
    'file stream': (set(), [r'std::basic_(?:i|o)?fstream<', r'std::basic_filebuf<.*>::open\(']),
    'std::filesystem': (set(), [r'std::(?:experimental::)?filesystem::']),  # operations only: see is_path_arithmetic
    'PDF library file': (set(), [r'HPDF_Load\w*FromFile\w*$', r'HPDF_SaveToFile$']),
    'FreeType file': ({'FT_New_Face', 'FT_Attach_File', 'FT_Open_Face', 'FT_Stream_Open'}, []),
    'fmt file': (set(), [r'fmt::v\d+::(?:file::file|buffered_file::buffered_file)\(fmt::v\d+::basic_cstring_view']),
    'libzip file': ({'zip_open', 'zip_source_file', 'zip_source_file_create'}, []),
    'cairo file': ({'cairo_pdf_surface_create', 'cairo_ps_surface_create', 'cairo_svg_surface_create',
                    'cairo_surface_write_to_png', 'cairo_image_surface_create_from_png',
                    'cairo_script_create'}, []),
    'PNG file': ({'png_image_begin_read_from_file', 'png_image_write_to_file'}, []),
    'libwmf file': ({'wmf_file_open'}, []),
    'pugixml file': (set(), [r'pugi::xml_document::(?:load_file|save_file)\(']),
    'libjpeg FILE*': ({'jpeg_stdio_src', 'jpeg_stdio_dest'}, []),
    'zlib file': (libc('gzopen'), []),
    'OpenSSL file': ({'BIO_new_file', 'SSL_CTX_load_verify_locations', 'SSL_CTX_load_verify_file',
                      'SSL_CTX_load_verify_dir', 'SSL_CTX_use_certificate_file',
                      'SSL_CTX_use_certificate_chain_file', 'SSL_CTX_use_PrivateKey_file',
                      'SSL_use_certificate_file', 'SSL_use_PrivateKey_file', 'CONF_modules_load_file'}, []),
    'curl file': ({'curl_mime_filedata', 'curl_formadd'}, []),
    'zint file': ({'ZBarcode_Print', 'ZBarcode_Encode_File', 'ZBarcode_Encode_and_Print',
                   'ZBarcode_Encode_File_and_Print', 'ZBarcode_Encode_File_and_Buffer',
                   'ZBarcode_Encode_File_and_Buffer_Vector'}, []),
}

XML_FAMILIES = {
    'pugixml parse': (set(), [r'pugi::xml_document::(?:load|load_file|load_buffer\w*|load_string|save_file)\(',
                              r'pugi::xml_node::append_buffer\(']),
}

# What a symbol of data (a vtable, a VTT, type information) belongs to.
DATA_PREFIX = re.compile(r'^(?:vtable for |VTT for |typeinfo for |typeinfo name for |construction vtable for '
                         r'|guard variable for )')


def is_path_arithmetic(name):
    """std::filesystem names that touch no file: the path class, the error type, and absolute()
    and the current folder's getter, which only read the process's current folder."""
    rest = re.sub(r'^std::(?:experimental::)?filesystem::(?:v1::)?(?:__cxx11::)?', '', name)
    if re.match(r'(?:path|filesystem_error)\b', rest):
        return True
    if re.match(r'(?:hash_value|swap|operator\W)', rest):
        return True
    if rest.startswith('absolute('):
        return True
    return re.match(r'current_path(?:\[abi:cxx11\])?\((?:std::error_code&)?\)$', rest) is not None


def compile_families(table):
    out = []
    for family, (names, patterns) in table.items():
        out.append((family, names, [re.compile(p) for p in patterns]))
    return out


COMPILED = compile_families(FAMILIES)
COMPILED_XML = compile_families(XML_FAMILIES)


def family_of(symbol, compiled):
    """The family of a demangled undefined symbol, or None."""
    name = symbol.split('@', 1)[0].strip()
    name = DATA_PREFIX.sub('', name)
    for family, names, patterns in compiled:
        if name in names:
            return family
        for p in patterns:
            if p.match(name):
                if family == 'std::filesystem' and is_path_arithmetic(name):
                    continue
                return family
    return None


# ---- Reading symbols ----------------------------------------------------------------------

NM_LINE = re.compile(r'^(.*?\.o)(?:\[(.*?)\])?:\s+U (.+)$')


def run_nm(nm, paths):
    out = subprocess.run([nm, '-A', '-u', '-C'] + paths, check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        m = NM_LINE.match(line)
        if not m:
            continue
        symbols.setdefault(m.group(1), []).append(m.group(3).strip())
    return symbols


def source_of(obj, source_dir):
    """src/<folder>/<file>.cpp for the object CMake compiled it into (.../<target>.dir/<file>.cpp.o)."""
    rel = obj.replace('\\', '/')
    m = re.search(r'\.dir/(.*)\.o$', rel)
    rel = m.group(1) if m else os.path.basename(rel)[:-2]
    rel = rel.replace('/./', '/')
    while rel.startswith('./'):
        rel = rel[2:]
    return os.path.normpath(os.path.join(source_dir, rel)).replace('\\', '/')


def dump(args):
    objects = [o for o in args.objects if o.endswith('.o')]
    symbols = run_nm(args.nm, objects) if objects else {}
    lines = []
    for obj in objects:
        lines.append('object ' + source_of(obj, args.source_dir))
        lines.extend('  ' + s for s in sorted(set(symbols.get(obj, []))))
    tmp = args.out + '.tmp'
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(tmp, args.out)
    return 0


def read_dumps(folder):
    """{target: {source: [symbols]}} from the lists the build wrote."""
    targets = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.syms'):
            continue
        objects, current = {}, None
        with open(os.path.join(folder, name), encoding='utf-8') as f:
            for line in f:
                line = line.rstrip('\n')
                if line.startswith('object '):
                    current = line[len('object '):]
                    objects[current] = []
                elif line.startswith('  ') and current is not None:
                    objects[current].append(line[2:])
        targets[name[:-len('.syms')]] = objects
    return targets


def read_tree(tree, nm):
    """The objects of a build tree's src/ (or, once deleted, its static libraries or lists)."""
    src = os.path.join(tree, 'src')
    objects = []
    for root, _dirs, files in os.walk(src):
        objects.extend(os.path.join(root, f) for f in files if f.endswith('.o'))
    sources = {}
    if objects:
        for obj, syms in run_nm(nm, sorted(objects)).items():
            sources[source_of_tree(obj, tree)] = syms
        for obj in objects:
            sources.setdefault(source_of_tree(obj, tree), [])
        return {'tree': sources}
    archives = []
    for root, _dirs, files in os.walk(src):
        archives.extend(os.path.join(root, f) for f in files if f.endswith('.a'))
    if archives:
        for archive in sorted(archives):
            folder = os.path.relpath(os.path.dirname(archive), tree).replace('\\', '/')
            members = subprocess.run(['ar', 't', archive], check=True, capture_output=True, text=True).stdout
            for member in members.split():
                if member.endswith('.o'):
                    sources.setdefault(folder + '/' + member[:-2], [])
            out = subprocess.run([nm, '-A', '-u', '-C', archive], check=True, capture_output=True, text=True).stdout
            for line in out.splitlines():
                m = re.match(r'^.*?\.a\[(.*?\.o)\]:\s+U (.+)$', line) or re.match(r'^.*?\.a:(.*?\.o):\s+U (.+)$', line)
                if m:
                    sources.setdefault(folder + '/' + m.group(1)[:-2], []).append(m.group(2).strip())
        return {'tree': sources}
    dumps = os.path.join(tree, 'objsyms')
    if os.path.isdir(dumps):
        return read_dumps(dumps)
    return {}


def source_of_tree(obj, tree):
    rel = os.path.relpath(obj, tree).replace('\\', '/')
    m = re.match(r'^(src/[^/]+)/CMakeFiles/[^/]+\.dir/(.*)\.o$', rel)
    if m:
        return os.path.normpath(m.group(1) + '/' + m.group(2)).replace('\\', '/')
    return rel[:-2]


# ---- The allow lists ----------------------------------------------------------------------

class Entry:
    def __init__(self, where, obj, family):
        self.where, self.obj, self.family = where, obj, family
        self.used = False


def read_allow(path, families):
    entries, findings = [], []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            where = '%s:%d' % (os.path.basename(path), number)
            if not line or line.startswith('#'):
                continue
            fields = [x.strip() for x in line.split('|')]
            if len(fields) != 4 or any(not x for x in fields):
                findings.append('%s: an entry reads "object | family | own file or boundary | why"' % where)
                continue
            if fields[1] not in families:
                findings.append('%s: "%s" is no family of entry points (%s)' % (where, fields[1], ', '.join(families)))
                continue
            entries.append(Entry(where, fields[0], fields[1]))
    return entries, findings


def check_rule(sources, compiled, home, home_text, entries, what):
    findings = []
    allowed = {}
    for e in entries:
        allowed.setdefault((e.obj, e.family), []).append(e)
    for source in sorted(sources):
        calls = {}
        for sym in sources[source]:
            family = family_of(sym, compiled)
            if family:
                calls.setdefault(family, set()).add(sym)
        if home.match(source):
            continue
        for family in sorted(calls):
            listed = allowed.get((source, family))
            if listed:
                for e in listed:
                    e.used = True
                continue
            shown = sorted(calls[family])
            more = ' ...' if len(shown) > 3 else ''
            findings.append('%s calls %s (%s%s) outside %s, and %s does not name it' %
                            (source, family, '; '.join(shown[:3]), more, home_text, what))
    for e in entries:
        if not e.used:
            if e.obj not in sources:
                findings.append('%s: %s | %s names no object that is built' % (e.where, e.obj, e.family))
            else:
                findings.append('%s: %s | %s matches no call any more' % (e.where, e.obj, e.family))
    return findings


def check(args):
    if args.symbols:
        targets = read_dumps(args.symbols) if os.path.isdir(args.symbols) else {}
    else:
        targets = read_tree(args.tree, args.nm)
    findings = []
    if args.expect:
        for t in [t for t in args.expect.split(';') if t]:
            if t not in targets:
                findings.append('no symbols of %s: build it (the build writes objsyms/%s.syms)' % (t, t))
    sources = {}
    for objects in targets.values():
        for source, syms in objects.items():
            sources.setdefault(source, []).extend(syms)
    if not sources:
        findings.append('no objects to check')
    entries, bad = read_allow(args.allow, FAMILIES)
    findings += bad
    findings += check_rule(sources, COMPILED, FILE_UNIT, 'the file unit', entries, os.path.basename(args.allow))
    if args.xml_allow:
        xml_entries, bad = read_allow(args.xml_allow, XML_FAMILIES)
        findings += bad
        findings += check_rule(sources, COMPILED_XML, XML_HOME, 'src/session/uXmlDoc.cpp', xml_entries,
                               os.path.basename(args.xml_allow))
    for f in findings:
        print(f)
    if findings:
        print('object check failed: %d finding(s) in %d objects' % (len(findings), len(sources)))
        return 1
    print('object check passed: %d objects' % len(sources))
    return 0


def planted_flags(source):
    """The flags a planted source asks for on a line "// flags: ...", else None."""
    with open(source, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^//\s*flags:\s*(.*)$', line.strip())
            if m:
                return m.group(1).split()
    return None


def planted(args):
    """Compiles the sources at -O0 and at -O2 (or at the flags a source names) and checks each
    build alone; 0 when every build fails the check with each --expect and no --forbid."""
    ok = True
    for level in ('-O0', '-O2'):
        with tempfile.TemporaryDirectory() as tmp:
            objects = []
            for source in args.sources:
                name = os.path.splitext(os.path.basename(source))[0]
                obj = os.path.join(tmp, 'CMakeFiles', 'qrv_planted.dir', name + '.cpp.o')
                os.makedirs(os.path.dirname(obj), exist_ok=True)
                flags = planted_flags(source) or [level]
                subprocess.run([args.cxx, '-std=c++20', '-c', source, '-o', obj] + flags, check=True)
                objects.append(obj)
            dumps = os.path.join(tmp, 'objsyms')
            dump(argparse.Namespace(objects=objects, out=os.path.join(dumps, 'qrv_planted.syms'),
                                    source_dir='src/planted', nm=args.nm))
            out = subprocess.run([sys.executable, __file__, 'check', '--symbols', dumps, '--expect', 'qrv_planted',
                                  '--allow', args.allow, '--xml-allow', args.xml_allow or os.devnull,
                                  '--nm', args.nm], capture_output=True, text=True)
            text = out.stdout + out.stderr
            print('[%s]' % level)
            print(text, end='')
            if out.returncode != 1:
                print('[%s] the check did not fail' % level)
                ok = False
            for e in args.expect:
                if not re.search(e, text):
                    print('[%s] no finding matches %r' % (level, e))
                    ok = False
            for f in args.forbid:
                if re.search(f, text):
                    print('[%s] a finding matches %r, which must not be' % (level, f))
                    ok = False
    print('planted check ' + ('as expected' if ok else 'NOT as expected'))
    return 0 if ok else 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest='command', required=True)
    d = sub.add_parser('dump')
    d.add_argument('--out', required=True)
    d.add_argument('--source-dir', required=True)
    d.add_argument('--nm', default='nm')
    d.add_argument('objects', nargs='*')
    c = sub.add_parser('check')
    g = c.add_mutually_exclusive_group(required=True)
    g.add_argument('--symbols')
    g.add_argument('--tree')
    c.add_argument('--expect', default='')
    c.add_argument('--allow', default=os.path.join(os.path.dirname(__file__), 'object-access-allow.txt'))
    c.add_argument('--xml-allow', default=os.path.join(os.path.dirname(__file__), 'object-xml-allow.txt'))
    c.add_argument('--nm', default='nm')
    t = sub.add_parser('planted')
    t.add_argument('--cxx', required=True)
    t.add_argument('--flags', default='')
    t.add_argument('--allow', default=os.devnull)
    t.add_argument('--xml-allow', default='')
    t.add_argument('--nm', default='nm')
    t.add_argument('--expect', action='append', default=[])
    t.add_argument('--forbid', action='append', default=[])
    t.add_argument('sources', nargs='+')
    args = p.parse_args()
    return {'dump': dump, 'check': check, 'planted': planted}[args.command](args)


if __name__ == '__main__':
    sys.exit(main())
