#!/usr/bin/env python3
"""Randomised torture run of tvc.

Each case makes a random source tree and a random destination state, runs one command of tvc
with a random set of options (sometimes with a fault: a kill at a random moment, an unreadable
file or directory, a file that grows or shrinks while it is copied, a destination volume that
fills up), and checks the outcome against a model of what the command must do. The model is
written here from the documented behaviour of the commands only; it shares no code with the
program.

Invariants checked in every case (see docs/torture.md):
  * the run ends within its time limit, without a crash (a signal) or a sanitizer report;
  * the exit status is 0 exactly when no error was counted, and 0 means the destination is the
    model's tree (content, type, mode, time, link targets, hard links as asked);
  * no source data is lost: after a copy the source is unchanged; after a move every source
    file's content is still in the source or at its place in the destination;
  * nothing outside the source and destination changes (link targets, hard-link partners);
  * no destination file the job wrote looks complete (size and time of its source) with other
    content;
  * after a kill, the same command run again reaches the model's tree.

Usage: torture.py [--cases N | --minutes M] [--seed S] [--case K] [--bin PATH]
"""

import argparse
import hashlib
import json
import os
import random
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

MiB = 1 << 20
# Sizes at the edges of sectors, pages, direct I/O blocks and the copy buffer.
EDGE_SIZES = [0, 1, 511, 512, 513, 4095, 4096, 4097, 65535, 65536, 65537, MiB - 1, MiB, MiB + 1,
              2 * MiB + 4097]
BIG_SIZES = [5 * MiB + 77, 9 * MiB - 1]
# Names with bytes a careless path handling trips over.
ODD_NAMES = [b"plain", b"with space", b" lead", b"trail ", b"nl\nname", b'quo"te', b"\xff\xfe-bin",
             b"-dash", b"utf8-\xc3\xa9\xe2\x82\xac", b"star*", b"q?x", b"[br]", b"semi;colon",
             b"back\\slash", b"x" * 200, b".hidden", b"a.tmp", b"b.log", b"%s%n", b"tab\there"]
T0 = 1_500_000_000  # a base time in seconds (2017)
INSIDE = b"zz-inside"  # the destination's name when it lies inside the source

COPY_CMDS = ["diff", "update", "noexist_only", "force_copy", "exist_diff", "exist_update"]
SYNC_CMDS = ["sync", "sync_update"]
MOVE_CMDS = ["move", "move_noexist"]
ALL_CMDS = COPY_CMDS + SYNC_CMDS + MOVE_CMDS + ["delete"]

RUN_LIMIT = 60  # seconds a single run of tvc may take before it counts as hung


class CaseFailure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Snapshots of trees


class Entry:
    __slots__ = ("kind", "mode", "mtime", "size", "digest", "target", "ino", "nlink", "xattrs",
                 "todir")

    def __init__(self, kind, mode=0, mtime=0, size=0, digest=None, target=None, ino=None,
                 nlink=1, xattrs=None):
        self.kind = kind  # 'f' file, 'd' directory, 'l' symbolic link, 'p' FIFO, 'o' other
        self.mode = mode
        self.mtime = mtime
        self.size = size
        self.digest = digest
        self.target = target
        self.ino = ino
        self.nlink = nlink
        self.xattrs = xattrs or {}
        self.todir = False  # a link that leads to a directory

    def __repr__(self):
        parts = [self.kind, oct(self.mode), str(self.mtime)]
        if self.kind == "f":
            parts += [str(self.size), (self.digest or "")[:10]]
        if self.kind == "l":
            parts.append(repr(self.target))
        return "<" + " ".join(parts) + ">"


def file_digest(path):
    h = hashlib.blake2b(digest_size=16)
    with open(path, "rb") as f:
        while True:
            b = f.read(MiB)
            if not b:
                break
            h.update(b)
    return h.hexdigest()


def read_xattrs(path):
    out = {}
    try:
        for name in os.listxattr(path, follow_symlinks=False):
            # (user.tv_verify is the record --verifyinfo stores with a copy)
            if name.startswith("user.") and name != "user.tv_verify":
                try:
                    out[name] = os.getxattr(path, name, follow_symlinks=False)
                except OSError:
                    pass
    except OSError:
        pass
    return out


def snapshot(root, with_content=True):
    """Every entry below `root` (not following links), keyed by its path relative to root
    (bytes; b"" is root itself). None when root does not exist."""
    root = os.fsencode(root)
    try:
        st = os.lstat(root)
    except FileNotFoundError:
        return None
    out = {}

    def one(rel, path, st):
        m = st.st_mode
        if stat.S_ISREG(m):
            e = Entry("f", stat.S_IMODE(m), st.st_mtime_ns, st.st_size,
                      file_digest(path) if with_content else None, ino=(st.st_dev, st.st_ino),
                      nlink=st.st_nlink, xattrs=read_xattrs(path))
        elif stat.S_ISDIR(m):
            e = Entry("d", stat.S_IMODE(m), st.st_mtime_ns, ino=(st.st_dev, st.st_ino),
                      xattrs=read_xattrs(path))
        elif stat.S_ISLNK(m):
            e = Entry("l", 0, st.st_mtime_ns, target=os.readlink(path))
            e.todir = os.path.isdir(path)
        elif stat.S_ISFIFO(m):
            e = Entry("p", stat.S_IMODE(m), st.st_mtime_ns)
        else:
            e = Entry("o", stat.S_IMODE(m), st.st_mtime_ns)
        out[rel] = e
        if e.kind == "d":
            for name in sorted(os.listdir(path)):
                p = os.path.join(path, name)
                one(os.path.join(rel, name) if rel else name, p, os.lstat(p))

    one(b"", root, st)
    return out


def describe(rel):
    return repr(rel)[1:]


# ---------------------------------------------------------------------------------------------
# Making trees


def write_pattern(path, size, seed, mode=0o644):
    r = random.Random(repr(seed))
    block = r.randbytes(min(size, 65536)) if size else b""
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
    os.chmod(path, mode)


def write_sparse(path, size, seed):
    r = random.Random(repr(seed))
    with open(path, "wb") as f:
        f.truncate(size)
        for _ in range(3):
            f.seek(r.randrange(0, size - 4096))
            f.write(r.randbytes(r.randint(1, 4096)))
    os.chmod(path, 0o644)


def set_time(path, sec, ns=0, follow=True):
    t = sec * 1_000_000_000 + ns
    os.utime(path, ns=(t, t), follow_symlinks=follow)


class Gen:
    """The random choices of one case."""

    def __init__(self, rng, work):
        self.r = rng
        self.work = work
        self.outside = os.path.join(work, b"outside")
        self.counter = 0

    def name(self, used):
        r = self.r
        while True:
            if r.random() < 0.35:
                n = r.choice(ODD_NAMES)
            else:
                n = b"n%d" % r.randrange(1000)
            if r.random() < 0.2:
                n += r.choice([b".tmp", b".log", b".txt", b".bin"])
            if n not in used:
                used.add(n)
                return n

    def size(self):
        r = self.r
        x = r.random()
        if x < 0.6:
            return r.choice(EDGE_SIZES[:11])
        if x < 0.85:
            return r.randrange(0, 300_000)
        if x < 0.95:
            return r.choice(EDGE_SIZES[11:])
        return r.choice(BIG_SIZES)

    def file_time(self):
        return T0 + self.r.randrange(0, 100_000_000), self.r.randrange(0, 1_000_000_000)

    def make_outside(self):
        os.makedirs(os.path.join(self.outside, b"dir"))
        for i in range(3):
            p = os.path.join(self.outside, b"f%d" % i)
            write_pattern(p, 1000 + i, ("out", i))
        write_pattern(os.path.join(self.outside, b"dir", b"inner"), 777, "outinner")

    def make_source(self, root, depth=0, opts=None):
        """A random tree below `root` (created). Returns nothing; the tree is read back with a
        snapshot."""
        r = self.r
        os.makedirs(root, exist_ok=True)
        used = set()
        files_here = []
        n = r.randint(0 if depth else 2, 7 if depth < 2 else 4)
        subdirs = []
        for _ in range(n):
            name = self.name(used)
            p = os.path.join(root, name)
            x = r.random()
            if x < 0.62 or (depth >= 3 and x < 0.8):
                if r.random() < 0.04:
                    write_sparse(p, 8 * MiB + r.randrange(4096), (self.counter, "sparse"))
                else:
                    write_pattern(p, self.size(), (self.counter, "src"),
                                  r.choice([0o644, 0o644, 0o600, 0o755, 0o444, 0o640]))
                self.counter += 1
                if r.random() < 0.1:
                    try:
                        os.setxattr(p, b"user.k%d" % r.randrange(3), r.randbytes(r.randint(0, 40)))
                    except OSError:
                        pass
                s, ns = self.file_time()
                set_time(p, s, ns)
                files_here.append(p)
            elif x < 0.8 and depth < 3:
                subdirs.append(p)
                os.mkdir(p)
            elif x < 0.9:
                kind = r.choice(["rel", "abs_out", "dangling", "loop", "dir", "rel"])
                if kind == "rel" and files_here:
                    os.symlink(os.path.basename(r.choice(files_here)), p)
                elif kind == "abs_out":
                    os.symlink(os.path.join(self.outside, b"f1"), p)
                elif kind == "loop":
                    os.symlink(name, p)
                elif kind == "dir":
                    os.symlink(os.path.join(self.outside, b"dir") if r.random() < 0.5 else b".",
                               p)
                else:
                    os.symlink(b"nowhere/at/all", p)
                s, ns = self.file_time()
                set_time(p, s, ns, follow=False)
            elif x < 0.96:
                if files_here:
                    os.link(r.choice(files_here), p)
                else:
                    os.link(os.path.join(self.outside, b"f2"), p)
            else:
                if opts is not None and opts.get("no_fifo"):
                    continue
                os.mkfifo(p, 0o644)
        for d in subdirs:
            self.make_source(d, depth + 1, opts)
            if r.random() < 0.1:
                os.chmod(d, 0o555)
            elif r.random() < 0.1:
                os.chmod(d, 0o700)
            s, ns = self.file_time()
            set_time(d, s, ns)


def remove_entry(root, rel):
    """Removes the file, link or whole directory `rel` below `root`; nothing when it does not
    exist or lies beyond a link."""
    path = os.path.join(root, rel)
    if not inside_real_dirs(root, os.path.dirname(path)) or not os.path.lexists(path):
        return
    if os.path.isdir(path) and not os.path.islink(path):
        for d, _, _ in os.walk(path):
            os.chmod(d, 0o700)
        shutil.rmtree(path)
    else:
        os.unlink(path)


def copy_entry_exactly(src, dst):
    """A complete earlier copy of one source file: content, mode and time."""
    shutil.copyfile(src, dst)
    st = os.stat(src)
    os.chmod(dst, stat.S_IMODE(st.st_mode))
    os.utime(dst, ns=(st.st_atime_ns, st.st_mtime_ns))


def inside_real_dirs(target, path):
    """Whether `path` is a directory reached from `target` through real directories only (no
    link on the way: the state must never be planted through a link, say into the source)."""
    p = path
    while True:
        if not os.path.isdir(p) or os.path.islink(p):
            return False
        if p == target:
            return True
        p = os.path.dirname(p)


def make_dst_state(g, src_root, target, src_snap, state):
    """A destination state below `target` for the source tree `src_snap`. Returns a list of
    descriptions of what was planted."""
    r = g.r
    planted = []
    if state == "absent":
        return planted
    if state == "link_to_src":
        # The destination's name for the source directory is a link to the source itself.
        os.symlink(src_root, target)
        return [("link_to_source", b"")]
    os.makedirs(target, exist_ok=True)
    if state == "empty":
        return planted
    rels = sorted(k for k in src_snap if k)
    for rel in rels:
        e = src_snap[rel]
        parent = os.path.dirname(rel)
        dparent = os.path.join(target, parent) if parent else target
        if not inside_real_dirs(target, dparent):
            continue
        d = os.path.join(target, rel)
        if os.path.lexists(d):
            continue
        s = os.path.join(src_root, rel)
        x = r.random()
        if e.kind == "d":
            if x < 0.55:
                os.mkdir(d)
            elif x < 0.62:
                write_pattern(d, 100, "blocker")
                planted.append(("file_for_dir", rel))
            elif x < 0.67:
                os.symlink(os.path.join(g.outside, b"dir"), d)
                planted.append(("link_out_for_dir", rel))
            elif x < 0.70:
                os.symlink(s, d)
                planted.append(("link_src_for_dir", rel))
        elif e.kind == "f":
            if x < 0.25:
                copy_entry_exactly(s, d)
                planted.append(("copy", rel))
            elif x < 0.33:
                # The same size and time, other content.
                write_pattern(d, e.size, "other")
                if e.size:
                    with open(d, "r+b") as f:
                        b = f.read(1)
                        with open(s, "rb") as sf:
                            sb = sf.read(1)
                        if b == sb:
                            f.seek(0)
                            f.write(bytes([b[0] ^ 0xFF]))
                os.utime(d, ns=(e.mtime, e.mtime))
                planted.append(("same_size_time_other", rel))
            elif x < 0.40:
                write_pattern(d, e.size + 17, "newer")
                set_time(d, e.mtime // 1_000_000_000 + 86400 * 30)
                planted.append(("newer", rel))
            elif x < 0.47:
                write_pattern(d, r.randrange(0, 5000), "older")
                set_time(d, e.mtime // 1_000_000_000 - 86400 * 30)
                planted.append(("older", rel))
            elif x < 0.50:
                os.mkdir(d)
                write_pattern(os.path.join(d, b"inside"), 10, "inside")
                planted.append(("dir_for_file", rel))
            elif x < 0.53:
                os.symlink(os.path.join(g.outside, b"f0"), d)
                set_time(d, T0 - 86400 * 1000, follow=False)
                planted.append(("link_out_for_file", rel))
            elif x < 0.55:
                os.symlink(s, d)
                set_time(d, T0 - 86400 * 1000, follow=False)
                planted.append(("link_src_for_file", rel))
            elif x < 0.57:
                os.symlink(b"dangling/nowhere", d)
                set_time(d, T0 - 86400 * 1000, follow=False)
                planted.append(("dangling_for_file", rel))
            elif x < 0.59:
                os.mkfifo(d)
                set_time(d, T0 - 86400 * 1000)
                planted.append(("fifo_for_file", rel))
        elif e.kind == "l":
            if x < 0.3:
                os.symlink(e.target, d)
                os.utime(d, ns=(e.mtime, e.mtime), follow_symlinks=False)
                planted.append(("same_link", rel))
    # Entries the source does not have.
    dirs = [k for k, v in src_snap.items() if v.kind == "d"]
    for _ in range(r.randint(0, 4)):
        parent = r.choice(dirs)
        dp = os.path.join(target, parent) if parent else target
        if not inside_real_dirs(target, dp):
            continue
        name = b"extra%d" % r.randrange(1000) + r.choice([b"", b".tmp", b".log"])
        p = os.path.join(dp, name)
        if os.path.lexists(p):
            continue
        x = r.random()
        if x < 0.6:
            write_pattern(p, r.randrange(0, 9000), ("extra", name))
        elif x < 0.8:
            os.mkdir(p)
            write_pattern(os.path.join(p, b"deep"), 123, "deep")
        else:
            os.symlink(os.path.join(g.outside, b"f0"), p)
        planted.append(("extra", os.path.relpath(p, target)))
    return planted


# ---------------------------------------------------------------------------------------------
# The model


class Filter:
    """The filters of a case, as the command line gives them: patterns on file names at any
    depth (*.EXT) and size limits (inclusive, files only)."""

    def __init__(self, exclude_ext=None, include_ext=None, min_size=None, max_size=None):
        self.from_date = None  # days since 1970 (UTC: the runs have TZ=UTC)
        self.to_date = None
        self.exclude_ext = exclude_ext
        self.exclude_dir = None  # a prefix: --exclude=PREFIX*/ refuses such directories
        self.include_ext = include_ext
        self.min_size = min_size
        self.max_size = max_size

    def active(self):
        return any(x is not None for x in (self.exclude_ext, self.include_ext, self.min_size,
                                           self.max_size, self.from_date, self.to_date,
                                           self.exclude_dir))

    def args(self):
        a = []
        if self.include_ext is not None:
            a.append("--include=*" + self.include_ext)
        # One list of patterns (separated by ';'): a second --exclude= replaces the first.
        excl = []
        if self.exclude_ext is not None:
            excl.append("*" + self.exclude_ext)
        if self.exclude_dir is not None:
            excl.append("%s*/" % self.exclude_dir)
        if excl:
            a.append("--exclude=" + ";".join(excl))
        if self.min_size is not None:
            a.append("--min_size=%d" % self.min_size)
        if self.max_size is not None:
            a.append("--max_size=%d" % self.max_size)
        if self.from_date is not None:
            a.append(time.strftime("--from_date=%Y%m%d", time.gmtime(self.from_date * 86400)))
        if self.to_date is not None:
            a.append(time.strftime("--to_date=%Y-%m-%d", time.gmtime(self.to_date * 86400)))
        return a

    def takes_name(self, name):
        """Patterns apply to files and links alike."""
        if self.include_ext is not None and not name.endswith(self.include_ext.encode()):
            return False
        if self.exclude_ext is not None and name.endswith(self.exclude_ext.encode()):
            return False
        return True

    def takes_dir(self, name):
        return self.exclude_dir is None or not name.startswith(self.exclude_dir.encode())

    def in_refused_dir(self, rel, below=b""):
        """Whether `rel` is, or lies inside, a directory the filter refuses (its components
        after `below`)."""
        if self.exclude_dir is None:
            return False
        if below:
            rel = rel[len(below) + 1:]
        return any(not self.takes_dir(c) for c in rel.split(b"/")[:-1]) or False

    def takes_file(self, name, size, mtime):
        """Sizes and dates apply to files, and to links copied as links (with the time of
        the link itself and the size 0)."""
        if not self.takes_name(name):
            return False
        if self.from_date is not None and mtime < self.from_date * 86400 * 10**9:
            return False
        if self.to_date is not None and mtime >= (self.to_date + 1) * 86400 * 10**9 - 10**6:
            return False
        if self.min_size is not None and size < self.min_size:
            return False
        if self.max_size is not None and size > self.max_size:
            return False
        return True


def tick(ns):
    """Times travel in 100-ns units."""
    return ns // 100


def base(rel):
    return os.path.basename(rel)


def children(snap, rel):
    """Names directly below `rel` in a snapshot."""
    out = []
    for k in snap:
        if k and os.path.dirname(k) == rel:
            out.append(base(k))
    return sorted(out)


class Model:
    """What a command does with a source tree and a destination state, as the documentation
    describes it. Produces the expected destination tree, whether errors must be counted, and
    which source entries a move may remove."""

    def __init__(self, cmd, src, dst, flt, linkdest, root_named, keep_empty=False):
        self.cmd = cmd
        self.src = src
        self.dst = dst or {}
        self.flt = flt
        self.linkdest = linkdest
        self.root_named = root_named
        # --skip_empty_dir=FALSE: with a filter, directories are made even when nothing goes
        # into them.
        self.keep_empty = keep_empty
        self.out = {}
        self.errors = 0
        self.optional_dir_errors = 0
        self.notes = []
        self.copied = set()  # source paths whose copy the job writes (or links)
        self.kept_by_name = set()  # move_noexist: sources whose name exists at the destination
        self.replaced = {}  # made directories: the link or special file they replace

    def rule_copies(self, s, d):
        """Whether the overwrite rule copies source file s onto an existing destination
        entry d."""
        c = self.cmd
        if c in ("noexist_only", "move_noexist"):
            # Only a file (or a directory: a conflict) holds the name; a link or a special
            # file in its place is replaced like in every copy.
            return d.kind != "f" and s.kind == "f"
        if c in ("force_copy", "move"):
            return True
        if d.kind == "f":
            if c in ("diff", "exist_diff", "sync"):
                return d.size != s.size or tick(d.mtime) != tick(s.mtime)
            # update rules: only a newer source
            return tick(s.mtime) > tick(d.mtime)
        # Links and special files are replaced like any other destination that differs.
        if c in ("diff", "exist_diff", "sync"):
            return True
        return tick(s.mtime) > tick(d.mtime)

    def run(self):
        if self.cmd == "delete":
            return
        if self.cmd in ("exist_diff", "exist_update") and b"" not in self.dst:
            self.out = None  # nothing exists to copy onto
            return
        self.out[b""] = Entry("d")
        if self.dst.get(b"") is None and not self.root_named:
            # The directory --to= names is made in any case; a source directory copied into
            # it (a trailing /) only when something goes into it.
            self.out[b""].ino = "made"
        self.walk(b"")
        self.drop_empty_dirs()

    def keep_dst_subtree(self, rel):
        for k, v in self.dst.items():
            if k == rel or k.startswith(rel + b"/") or (rel == b"" and k):
                self.out[k] = v

    def walk(self, rel):
        """rel: a directory present in the source; the destination directory at rel exists in
        the output (made or kept)."""
        sync = self.cmd in SYNC_CMDS
        exist_only = self.cmd in ("exist_diff", "exist_update")
        names = children(self.src, rel)
        dnames = children(self.dst, rel) if self.dst.get(rel, Entry("x")).kind == "d" else []
        for name in names:
            p = os.path.join(rel, name) if rel else name
            s = self.src[p]
            d = self.dst.get(p)
            if d is not None and self.dst.get(rel, Entry("x")).kind != "d":
                d = None
            if s.kind == "p" or s.kind == "o" or (
                    (s.kind == "d" or (s.kind == "l" and s.todir)) and not self.flt.takes_dir(name)):
                # Left out of the listing (a special file, a directory the filter refuses):
                # the destination namesake stays as it is.
                if d is not None:
                    self.keep_dst_subtree(p)
                continue
            if s.kind == "d":
                if d is None or d.kind in ("l", "p", "o"):
                    if exist_only:
                        # Copies onto existing files only: a missing directory (or a link in
                        # its place) holds none.
                        if d is not None:
                            self.out[p] = d
                        continue
                    self.out[p] = Entry("d", s.mode, s.mtime)
                    self.out[p].ino = "made"
                    if d is not None:
                        self.replaced[p] = d
                    self.walk(p)
                elif d.kind == "d":
                    self.out[p] = Entry("d", s.mode, s.mtime)
                    self.out[p].ino = "kept"
                    self.walk(p)
                else:  # a file holds the name
                    if sync and self.dst_removable(p):
                        self.out[p] = Entry("d", s.mode, s.mtime)
                        self.out[p].ino = "made"
                        self.walk(p)
                    elif not self.subtree_taken(p):
                        # With a filter a directory is made only for what goes into it; the
                        # file in its place may still be reported (some commands do, some
                        # do not).
                        self.keep_dst_subtree(p)
                        self.optional_dir_errors += 1
                    else:
                        self.errors += 1
                        self.notes.append("conflict: file where a directory goes: " + describe(p))
                        self.keep_dst_subtree(p)
                        self.mark_unmoved(p)
                continue
            # a file or a link
            if s.kind == "f" and not self.flt.takes_file(name, s.size, s.mtime):
                if d is not None:
                    self.keep_dst_subtree(p)
                continue
            # A link is filtered as a file with its own time and the size 0; one that leads to a
            # directory as a directory (never refused by dates or sizes).
            if s.kind == "l" and not s.todir and not self.flt.takes_file(name, 0,
                                                                        s.mtime):
                if d is not None:
                    self.keep_dst_subtree(p)
                continue
            if d is None:
                if exist_only:
                    continue
                self.out[p] = s
                self.copied.add(p)
                continue
            if d.kind == "d":
                if sync and self.dst_removable(p):
                    self.out[p] = s
                    self.copied.add(p)
                else:
                    self.errors += 1
                    self.notes.append("conflict: directory where a file goes: " + describe(p))
                    self.keep_dst_subtree(p)
                    self.mark_unmoved(p)
                continue
            if s.kind == "l" and d.kind == "l" and d.target == s.target:
                # An identical link: kept by name only where the rule is about names.
                self.out[p] = d if not self.rule_copies(s, d) else s
                if self.rule_copies(s, d):
                    self.copied.add(p)
                elif self.cmd in ("noexist_only", "move_noexist"):
                    self.kept_by_name.add(p)
                continue
            if self.rule_copies(s, d):
                self.out[p] = s
                self.copied.add(p)
            else:
                self.out[p] = d
                self.kept_by_name.add(p)
        if sync:
            for dn in dnames:
                p = os.path.join(rel, dn) if rel else dn
                if p in self.src:
                    continue
                d = self.dst[p]
                isdir = d.kind == "d" or (d.kind == "l" and d.todir)
                if isdir and not self.flt.takes_dir(dn):
                    self.keep_dst_subtree(p)
                    continue
                if isdir or self.flt.takes_file(dn, d.size if d.kind == "f" else 0, d.mtime):
                    if d.kind == "d" and self.flt.active():
                        # Inside a removed directory the filter is applied again: what it
                        # keeps stays with its parents.
                        self.sync_remove_dir(p)
                    continue
                self.keep_dst_subtree(p)
        else:
            for dn in dnames:
                p = os.path.join(rel, dn) if rel else dn
                if p not in self.src or self.src[p].kind in ("p", "o"):
                    self.keep_dst_subtree(p)

    def dst_removable(self, rel):
        """Whether a sync may remove the destination entry `rel` (and everything below it):
        what the filter refuses stays, with the directories that hold it."""
        for k, v in self.dst.items():
            if k != rel and not k.startswith(rel + b"/"):
                continue
            if self.flt.in_refused_dir(k, os.path.dirname(rel)):
                return False
            if v.kind == "d" or (v.kind == "l" and v.todir):
                if not self.flt.takes_dir(base(k)):
                    return False
                continue
            size = v.size if v.kind == "f" else 0
            if not self.flt.takes_file(base(k), size, v.mtime):
                return False
        return True

    def subtree_taken(self, rel):
        """Whether anything below the source directory `rel` passes the filter (without a
        filter every directory is made, empty or not)."""
        if not self.flt.active() or self.keep_empty:
            return True
        for k, v in self.src.items():
            if not k.startswith(rel + b"/") or self.flt.in_refused_dir(k, rel):
                continue
            if v.kind == "l" and v.todir and not self.flt.takes_dir(base(k)):
                continue
            if v.kind == "f" and self.flt.takes_file(base(k), v.size, v.mtime):
                return True
            if v.kind == "l" and (v.todir or self.flt.takes_file(base(k), 0,
                                                                 v.mtime)):
                return True
        return False

    def sync_remove_dir(self, rel):
        kept = False
        for k, v in sorted(self.dst.items()):
            if not k.startswith(rel + b"/"):
                continue
            n = base(k)
            if not self.flt.in_refused_dir(k, rel):
                if v.kind == "d" or (v.kind == "l" and v.todir):
                    if self.flt.takes_dir(n):
                        continue
                elif self.flt.takes_file(n, v.size if v.kind == "f" else 0, v.mtime):
                    continue
            self.out[k] = v
            kept = True
            q = os.path.dirname(k)
            while q and q != os.path.dirname(rel):
                self.out.setdefault(q, self.dst[q])
                q = os.path.dirname(q)
        return kept

    def mark_unmoved(self, p):
        pass

    def drop_empty_dirs(self):
        """With a filter, a directory is made only when something is copied into it."""
        if not self.flt.active() or self.keep_empty:
            if not self.out:
                self.out = None
            return
        changed = True
        while changed:
            changed = False
            for k in sorted(self.out, key=len, reverse=True):
                v = self.out[k]
                if v.kind != "d" or v.ino != "made":
                    continue
                if not any(o != k and (not k or o.startswith(k + b"/")) for o in self.out):
                    del self.out[k]
                    if k in self.replaced:
                        self.out[k] = self.replaced.pop(k)
                    changed = True
        if not self.out:
            self.out = None


def delete_model(src, flt):
    """The paths a delete job leaves of the tree `src`: what the filter does not take, and
    the directories holding it."""
    keep = set()
    if flt.include_ext is not None:
        # With file include patterns only the selected files go; the directories stay.
        keep = {k for k, v in src.items() if v.kind == "d"}
    for k, v in src.items():
        if not k:
            continue
        isdir = v.kind == "d" or v.todir
        refused = flt.in_refused_dir(k) or (isdir and not flt.takes_dir(base(k)))
        if isdir and not refused:
            continue
        size = 0 if v.kind == "l" else v.size
        if refused or not flt.takes_file(base(k), size, v.mtime):
            keep.add(k)
            q = os.path.dirname(k)
            while True:
                keep.add(q)
                if not q:
                    break
                q = os.path.dirname(q)
    return keep


# ---------------------------------------------------------------------------------------------
# Running tvc


class Runner:
    def __init__(self, binary, work, io, env_extra, wrapper=None):
        self.binary = binary
        self.work = work
        self.home = os.path.join(work, b"home")
        os.makedirs(os.path.join(self.home, b"config", b"tvc"), exist_ok=True)
        os.makedirs(os.path.join(self.home, b"run"), mode=0o700, exist_ok=True)
        self.env = {
            "HOME": os.fsdecode(self.home),
            "XDG_CONFIG_HOME": os.fsdecode(os.path.join(self.home, b"config")),
            "XDG_STATE_HOME": os.fsdecode(os.path.join(self.home, b"state")),
            "XDG_RUNTIME_DIR": os.fsdecode(os.path.join(self.home, b"run")),
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "TVC_SHM_NAME": "/tvc-torture-%d-%d" % (os.getpid(), random.randrange(1 << 30)),
            "TVC_IO": io,
            "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0:exitcode=99",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:exitcode=99",
        }
        self.env.update(env_extra)
        self.wrapper = wrapper or []

    def write_ini(self, settings):
        p = os.path.join(self.home, b"config", b"tvc", b"Tarvo2.ini")
        with open(p, "w") as f:
            f.write("[main]\nini_version=2\n")
            for k, v in settings.items():
                f.write("%s=%s\n" % (k, v))

    def start(self, args):
        self.json_path = os.path.join(self.work, b"result.json")
        try:
            os.unlink(self.json_path)
        except FileNotFoundError:
            pass
        argv = self.wrapper + [self.binary, "--no_progress",
                               b"--result_json=" + self.json_path] + args
        self.out = open(os.path.join(self.work, b"stdout"), "wb")
        self.err = open(os.path.join(self.work, b"stderr"), "wb")
        return subprocess.Popen(argv, stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL,
                                env=self.env, cwd=self.work)

    def finish(self, proc, limit=RUN_LIMIT):
        hung = False
        try:
            proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            hung = True
            proc.kill()
            proc.wait()
        self.out.close()
        self.err.close()
        with open(os.path.join(self.work, b"stdout"), "rb") as f:
            out = f.read().decode("utf-8", "replace")
        with open(os.path.join(self.work, b"stderr"), "rb") as f:
            err = f.read().decode("utf-8", "replace")
        result = None
        try:
            with open(self.json_path) as f:
                result = json.load(f)
        except (OSError, ValueError):
            pass
        return Run(proc.returncode, out, err, result, hung)


class Run:
    def __init__(self, rc, out, err, result, hung):
        self.rc = rc
        self.out = out
        self.err = err
        self.result = result
        self.hung = hung

    def counters(self):
        if not self.result:
            return {}
        return self.result.get("execution") or {}

    def error_count(self):
        c = self.counters()
        return sum(c.get(k, 0) for k in ("errFiles", "errDirs", "rErrStreams", "wErrStreams",
                                         "abortErrs"))

    def text(self):
        return "exit %s%s\n--- stdout\n%s--- stderr\n%s" % (
            self.rc, " (HUNG)" if self.hung else "", self.out[-3000:], self.err[-3000:])


# ---------------------------------------------------------------------------------------------
# One case


class Case:
    def __init__(self, seed, index, binary, base_dir, verbose=False, allow=None, drop=()):
        self.seed = seed
        self.index = index
        self.binary = binary
        self.verbose = verbose
        self.r = random.Random("%s:%s" % (seed, index))
        self.work = os.fsencode(tempfile.mkdtemp(prefix="tvc-torture-", dir=base_dir))
        os.chmod(self.work, 0o755)
        self.failures = []
        self.cmdline = ""
        self.allow = allow
        self.mounted = None
        self.unreadable = None
        self.changed_file = None
        self.planted = []
        self.drop = set(drop)  # source entries taken out again (shrinking a failed case)

    def fail(self, text):
        self.failures.append(text)

    def pick(self):
        r = self.r
        self.cmd = r.choice(ALL_CMDS + COPY_CMDS + MOVE_CMDS)
        o = {}
        o["io"] = r.choice(["uring", "sync"])
        o["trailing"] = r.random() < 0.5
        o["verify"] = r.random() < 0.3
        o["linkdest"] = r.random() < 0.3
        o["estimate"] = r.random() < 0.2
        o["disk_mode"] = r.choice([None, None, "diff", "same"])
        o["recreate"] = r.random() < 0.15
        o["reflink"] = r.choice([None, None, "FALSE"])
        o["stream"] = r.random() < 0.2
        o["acl"] = r.random() < 0.15
        o["wipe_del"] = self.cmd in ("delete", "sync", "sync_update") and r.random() < 0.3
        o["del_sync"] = self.cmd in SYNC_CMDS and r.random() < 0.5
        o["serial_move"] = self.cmd in MOVE_CMDS and r.random() < 0.3
        o["small_buf"] = r.random() < 0.2
        flt = Filter()
        if r.random() < 0.3:
            k = r.randrange(6)
            if k == 0:
                flt.exclude_ext = r.choice([".tmp", ".log"])
            elif k == 1:
                flt.include_ext = r.choice([".tmp", ".txt"])
            elif k == 2:
                flt.min_size = r.choice([1, 512, 4097])
            elif k == 3:
                flt.max_size = r.choice([0, 4096, 65536])
            else:
                day = (T0 + r.randrange(0, 100_000_000)) // 86400
                if k == 4:
                    flt.from_date = day
                else:
                    flt.to_date = day
        o["filter"] = flt
        # Choices added later come from a stream of their own, so that the cases of a seed
        # stay what they were.
        r2 = random.Random("%s:%s:more" % (self.seed, self.index))
        if r2.random() < 0.12:
            flt.exclude_dir = r2.choice(["n1", "n5", "n9"])
        o["keep_empty"] = flt.active() and r2.random() < 0.3
        # Conventional verification (the digest of the data as read) besides the full one.
        o["verify_conventional"] = o["verify"] and r2.random() < 0.4
        o["verifyinfo"] = o["verify"] and r2.random() < 0.2
        inside = self.cmd in COPY_CMDS + SYNC_CMDS and r2.random() < 0.05
        # A move within one file system renames; sometimes it is made to copy instead.
        o["move_copy"] = self.cmd in MOVE_CMDS and r2.random() < 0.3
        # A listing run of the same case: it must leave every tree as it was.
        o["listing"] = r2.random() < 0.1
        o["dst_state"] = r.choice(["absent", "empty", "mixed", "mixed", "mixed"])
        if o["trailing"] and r.random() < 0.06:
            o["dst_state"] = "link_to_src"
        elif self.cmd in MOVE_CMDS and r.random() < 0.08:
            # A move into the source's own subdirectory, named through a link to the source.
            o["dst_state"] = "into_itself"
        fault = None
        x = r.random()
        if x < 0.12:
            fault = "sigkill"
        elif x < 0.18:
            fault = "sigint"
        elif x < 0.24:
            fault = "grow"
        elif x < 0.30:
            fault = "shrink"
        elif x < 0.38 and os.getuid() == 0 and os.access("/usr/bin/setpriv", os.X_OK):
            fault = "unreadable"
        elif x < 0.44 and os.getuid() == 0 and self.cmd != "delete":
            fault = "full"
        o["fault"] = fault
        # One job split into parts run at once (--part=K/N), read together with
        # --sum_results: the same model holds for what they do together.
        r3 = random.Random("%s:%s:parts" % (self.seed, self.index))
        o["parts"] = None
        if (self.cmd != "delete" and fault is None and not o["linkdest"] and not inside and
                o["dst_state"] in ("absent", "empty", "mixed") and r3.random() < 0.15):
            o["parts"] = r3.choice([2, 3, 4])
        if inside and o["dst_state"] not in ("link_to_src", "into_itself"):
            # The destination lies inside the source (a directory the source does not have
            # yet): the copy leaves it out of its own listing.
            o["dst_state"] = "inside_src"
        self.o = o

    def args(self, src, dst):
        o = self.o
        a = ["--cmd=" + self.cmd]
        if o["verify"]:
            a.append("--verify")
        if o["linkdest"]:
            a.append("--linkdest")
        if o["estimate"]:
            a.append("--estimate")
        if o["disk_mode"]:
            a.append("--disk_mode=" + o["disk_mode"])
        if o["recreate"]:
            a.append("--recreate")
        if o["reflink"]:
            a.append("--reflink=" + o["reflink"])
        if o["stream"]:
            a.append("--stream")
        if o["acl"]:
            a.append("--acl")
        if o["wipe_del"]:
            a.append("--wipe_del")
        a += o["filter"].args()
        if o["keep_empty"]:
            a.append("--skip_empty_dir=FALSE")
        if o["verifyinfo"]:
            a.append("--verifyinfo")
        a.append(src)  # an absolute path: never taken for an option
        if self.cmd != "delete":
            a.append(b"--to=" + dst + (b"/" if o["trailing"] else b""))
        return a

    def settings(self):
        s = {}
        if self.o["del_sync"]:
            s["del_sync"] = 1
        if self.o["serial_move"]:
            s["serial_move"] = 0
        if self.o["verify_conventional"]:
            s["verifyMode"] = 0
        if self.o["small_buf"]:
            s["max_ovlsize"] = 1
            s["max_ovlnum3"] = 1
            s["bufsize"] = 4
        return s

    def run(self):
        try:
            self.pick()
            self.build()
            self.execute()
        except CaseFailure as e:
            self.fail(str(e))
        except Exception:  # a fault of this script: reported, never taken for a pass
            import traceback
            self.fail("the torture script itself failed:\n" + traceback.format_exc())
        return self.failures

    def build(self):
        r = self.r
        g = Gen(r, self.work)
        self.g = g
        g.make_outside()
        self.src = os.path.join(self.work, b"src")
        self.dst = os.path.join(self.work, b"dst")
        no_fifo = self.cmd in MOVE_CMDS + ["delete"] and r.random() < 0.7
        g.make_source(self.src, opts={"no_fifo": no_fifo})
        s, ns = g.file_time()
        set_time(self.src, s, ns)
        if self.o["dst_state"] == "inside_src":
            self.dst = os.path.join(self.src, INSIDE)
            if self.o["fault"] == "full":
                self.o["fault"] = None
        if self.o["dst_state"] == "into_itself":
            os.symlink(self.src, os.path.join(self.work, b"lnk"))
            self.dst = os.path.join(self.work, b"lnk", b"x")
            if self.o["fault"] == "full":
                self.o["fault"] = None
        self.target = os.path.join(self.dst, b"src") if self.o["trailing"] else self.dst
        if self.o["trailing"] and self.o["dst_state"] != "absent":
            os.makedirs(self.dst, exist_ok=True)
        if self.o["dst_state"] == "link_to_src" and self.o["fault"] == "full":
            self.o["fault"] = None
        if self.o["fault"] == "full":
            # A destination volume that fills up: a small tmpfs.
            os.makedirs(self.dst, exist_ok=True)
            size = r.choice([64, 256, 1024, 3072])
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size, "tvc-torture",
                               self.dst], stderr=subprocess.DEVNULL).returncode == 0:
                self.mounted = self.dst
            else:
                self.o["fault"] = None
        if self.o["fault"] == "unreadable":
            cands = sorted(k for k, v in snapshot(self.src).items() if k and v.kind in "fd")
            if cands:
                self.unreadable = r.choice(cands)
                os.chmod(os.path.join(self.src, self.unreadable), 0)
            else:
                self.o["fault"] = None
        self.src_snap0 = snapshot(self.src)
        self.planted = []
        if self.cmd != "delete" and self.o["dst_state"] not in ("into_itself", "inside_src"):
            try:
                self.planted = make_dst_state(g, self.src, self.target, self.src_snap0,
                                              self.o["dst_state"])
            except OSError:
                if not self.mounted:
                    raise
                # The small volume is full already: the state made so far stays.
        if self.o["dst_state"] == "absent" and not self.o["trailing"]:
            pass
        elif self.o["dst_state"] in ("into_itself", "inside_src"):
            pass
        elif not os.path.isdir(self.dst):
            os.makedirs(self.dst)
        if self.drop:
            for rel in sorted(self.drop, key=len, reverse=True):
                for root in (self.src, self.target):
                    remove_entry(root, rel)
            self.src_snap0 = snapshot(self.src)
            self.planted = [(w, p) for w, p in self.planted
                            if not any(p == d or p.startswith(d + b"/") for d in self.drop)]
        self.dst_snap0 = snapshot(self.target)
        self.outside_snap0 = snapshot(g.outside)
        self.work_names0 = sorted(os.listdir(self.work))

    def execute(self):
        fault = self.o["fault"]
        wrapper = None
        if fault == "unreadable":
            # Root passes every permission check: the job runs as the user nobody, who owns
            # every tree of the case.
            wrapper = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        env_extra = {"TVC_MOVE": "copy"} if self.o["move_copy"] else {}
        runner = Runner(self.binary, self.work, self.o["io"], env_extra, wrapper)
        if wrapper:
            for root, dirs, files in os.walk(self.work):
                for n in dirs + files:
                    os.lchown(os.path.join(root, n), 65534, 65534)
            os.lchown(self.work, 65534, 65534)
        runner.write_ini(self.settings())
        args = self.args(self.src, self.dst)
        if self.o["listing"]:
            self.execute_listing(runner, args)
            return
        self.cmdline = ("TVC_MOVE=copy " if self.o["move_copy"] else "") + " ".join(
            shlex.quote(os.fsdecode(a)) for a in args)
        if self.o.get("parts"):
            self.check_run(self.run_parts(runner, args, self.o["parts"]), None)
            return
        proc = runner.start(args)
        changer = None
        if fault in ("sigkill", "sigint"):
            delay = self.r.choice([0.0, 0.005, 0.02, 0.05, 0.1, 0.2, 0.5])
            if fault == "sigint":
                # Once the job runs (its header is out): before, the signal's default action
                # ends the program before it has touched anything.
                self.wait_for_header(runner, proc)
            time.sleep(delay)
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL if fault == "sigkill" else signal.SIGINT)
            else:
                fault = None  # ended before the signal
        elif fault in ("grow", "shrink"):
            changer = self.start_changer(fault)
        run = runner.finish(proc)
        if changer:
            changer.stop = True
            changer.join()
        self.changed_file = changer.path if changer and changer.touched else None
        self.check_run(run, fault)
        if fault == "sigkill":
            # The same command again completes the job.
            self.settle_after_kill()
            run2 = runner.finish(runner.start(args))
            self.check_run(run2, None, rerun=True)

    # Everything in the work directory but the runner's own files, with directory times.
    def work_state(self):
        snap = snapshot(self.work)
        own = (b"stdout", b"stderr", b"result.json", b"home")
        return {k: v for k, v in snap.items()
                if k and not any(k == n or k.startswith(n) for n in own)}

    # A listing of the case: it decides and records, and changes nothing anywhere (not a
    # time, not a mode, not the destination root). Faults that change the trees themselves
    # are left out; an unreadable entry and a full volume stay.
    def execute_listing(self, runner, args):
        args = args[:1] + ["--listing"] + args[1:]
        self.cmdline = ("TVC_MOVE=copy " if self.o["move_copy"] else "") + " ".join(
            shlex.quote(os.fsdecode(a)) for a in args)
        before = self.work_state()
        run = runner.finish(runner.start(args))
        if run.hung:
            raise CaseFailure("the listing did not end within %d s\n%s" % (RUN_LIMIT, run.text()))
        if run.rc < 0:
            raise CaseFailure("tvc died of signal %d\n%s" % (-run.rc, run.text()))
        if "Sanitizer" in run.err or "runtime error:" in run.err or run.rc == 99:
            raise CaseFailure("sanitizer report\n" + run.text())
        if run.rc not in (0, 255):
            raise CaseFailure("unexpected exit status\n" + run.text())
        after = self.work_state()
        self.compare_exact(before, after, "listing", times=True)
        for k in sorted(set(before) & set(after)):
            if before[k].kind == "d" and after[k].kind == "d" and before[k].mtime != after[k].mtime:
                self.fail("listing: directory %s changed (mtime)" % describe(k))
        if run.result is not None and run.result.get("listing") is not True:
            self.fail("the JSON result of a listing does not say listing\n" + run.text())

    # The parts of a split job, started at once; their results read together by
    # --sum_results, whose status must be the worst of theirs. What they did together is
    # returned as one run (outputs joined, counters added up).
    def run_parts(self, runner, args, n):
        self.cmdline = "%d parts at once: %s --part=K/%d" % (n, self.cmdline, n)
        procs = []
        for k in range(1, n + 1):
            json_path = os.path.join(self.work, b"result.json.%d" % k)
            out = open(os.path.join(self.work, b"result.json.%d.out" % k), "wb")
            err = open(os.path.join(self.work, b"result.json.%d.err" % k), "wb")
            argv = runner.wrapper + [self.binary, "--no_progress", "--force_start",
                                     b"--result_json=" + json_path, "--part=%d/%d" % (k, n)] + args
            procs.append((subprocess.Popen(argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                           env=runner.env, cwd=self.work), out, err, json_path))
        rcs, texts, hung = [], [], False
        summed = {}
        results = []
        for k, (proc, out, err, json_path) in enumerate(procs, 1):
            try:
                proc.wait(timeout=RUN_LIMIT)
            except subprocess.TimeoutExpired:
                hung = True
                proc.kill()
                proc.wait()
            out.close()
            err.close()
            rcs.append(proc.returncode)
            with open(out.name, "rb") as f:
                o = f.read().decode("utf-8", "replace")
            with open(err.name, "rb") as f:
                e = f.read().decode("utf-8", "replace")
            texts.append(("part %d/%d: " % (k, n), o, e))
            try:
                with open(json_path) as f:
                    results.append(json.load(f))
            except (OSError, ValueError):
                results.append(None)
        for r in results:
            for name, v in ((r or {}).get("execution") or {}).items():
                summed[name] = summed.get(name, 0) + v
        sum_run = subprocess.run(
            [self.binary, "--sum_results"] + [p[3] for p in procs], capture_output=True,
            env=runner.env, cwd=self.work, timeout=RUN_LIMIT)
        dead = [rc for rc in rcs if rc < 0]
        rc = dead[0] if dead else (0 if all(rc == 0 for rc in rcs) else 255)
        if not dead and sum_run.returncode != (rc & 0xFF):
            self.fail("--sum_results exit %d for parts that exited %r\n%s%s" % (
                sum_run.returncode, rcs, sum_run.stdout.decode("utf-8", "replace")[-2000:],
                sum_run.stderr.decode("utf-8", "replace")[-2000:]))
        result = None
        if all(r is not None for r in results):
            result = {"exitStatus": rc & 0xFF, "started": all(r.get("started") for r in results),
                      "cancelled": any(r.get("cancelled") for r in results),
                      "execution": summed}
        out = "".join(t + o for t, o, _ in texts) + sum_run.stdout.decode("utf-8", "replace")
        err = "".join(t + e for t, _, e in texts) + sum_run.stderr.decode("utf-8", "replace")
        return Run(rc, out, err, result, hung)

    # A file that grows or shrinks while it is copied.
    def start_changer(self, kind):
        files = [k for k, v in self.src_snap0.items() if v.kind == "f" and v.size >= 4096
                 and v.nlink == 1]
        t = threading.Thread()
        t.stop = False
        t.touched = False
        t.path = None
        if not files:
            return None
        rel = self.r.choice(sorted(files))
        path = os.path.join(self.src, rel)
        t.path = rel
        delay = self.r.choice([0.0, 0.01, 0.05])

        def body():
            time.sleep(delay)
            try:
                with open(path, "r+b") as f:
                    if kind == "grow":
                        f.seek(0, 2)
                        f.write(b"G" * 70000)
                    else:
                        f.truncate(max(0, os.fstat(f.fileno()).st_size // 2))
                t.touched = True
            except OSError:
                pass

        t.run = body
        t.start()
        return t

    def wait_for_header(self, runner, proc):
        path = os.path.join(self.work, b"stdout")
        for _ in range(2000):
            if proc.poll() is not None:
                return
            with open(path, "rb") as f:
                if b"<Command>" in f.read():
                    return
            time.sleep(0.005)

    def settle_after_kill(self):
        pass

    # -----------------------------------------------------------------------------------------
    def check_run(self, run, fault, rerun=False):
        tag = "second run: " if rerun else ""
        if run.hung:
            raise CaseFailure(tag + "the job did not end within %d s\n%s" % (RUN_LIMIT,
                                                                             run.text()))
        if fault == "sigint" and run.rc == -signal.SIGINT and "Result :" in run.out:
            # The signal came as the program was ending, after its result: its default
            # action ended the process (not 0 all the same).
            run.rc = -signal.SIGKILL
            fault = "sigkill"
        if run.rc < 0 and not (fault == "sigkill" and run.rc == -signal.SIGKILL):
            raise CaseFailure(tag + "tvc died of signal %d\n%s" % (-run.rc, run.text()))
        if "Sanitizer" in run.err or "runtime error:" in run.err or run.rc == 99:
            raise CaseFailure(tag + "sanitizer report\n" + run.text())
        if run.rc not in (0, 255, -signal.SIGKILL):
            raise CaseFailure(tag + "unexpected exit status\n" + run.text())
        killed = fault == "sigkill" and run.rc == -signal.SIGKILL

        src_now = snapshot(self.src)
        tgt_now = snapshot(self.target)
        self.tgt_now = tgt_now
        out_now = snapshot(self.g.outside)

        # Nothing outside the trees changes.
        self.compare_exact(self.outside_snap0, out_now, tag + "outside the trees", times=True)
        extra = sorted(set(os.listdir(self.work)) - set(self.work_names0) -
                       {b"stdout", b"stderr", b"result.json", b"home", b"dst", b"lnk"})
        extra = [n for n in extra if not n.startswith(b"result.json")]
        if extra:
            self.fail(tag + "entries appeared beside the trees: %r" % extra)

        # No source data lost.
        self.check_no_loss(src_now, tgt_now, tag)

        # No destination file the job wrote looks complete with other content.
        self.check_no_false_complete(src_now, tgt_now, tag)

        if killed:
            return
        if not killed and run.result is None:
            self.fail(tag + "no JSON result was written\n" + run.text())
            return
        errs = run.error_count()
        # A move into the source's own subdirectory is refused before it starts: status 255
        # with nothing counted, which the check of that case below expects.
        refused = (self.o["dst_state"] == "into_itself" and run.rc == 255 and
                   run.result.get("started") is False)
        if (run.rc == 0) != (errs == 0) and not (fault == "sigint" and run.rc == 255) and \
                not refused:
            self.fail(tag + "exit status %d with %d errors counted\n%s" % (run.rc, errs,
                                                                             run.text()))
        if run.result.get("exitStatus") != (run.rc & 0xFF):
            self.fail(tag + "JSON exitStatus %r, process exit %d" % (run.result.get("exitStatus"),
                                                                      run.rc))
        if fault == "sigint":
            if run.rc == 0 and not run.result.get("cancelled"):
                pass  # ended before the signal arrived
            elif run.rc == 0:
                self.fail(tag + "a cancelled job ended 0\n" + run.text())
            return
        if fault in ("grow", "shrink") and self.changed_file is not None:
            # The engine may see the change (an error) or copy the file as it then was.
            if run.rc == 0:
                self.check_model(src_now, tgt_now, run, tag, fault_file=self.changed_file)
            return
        if fault in ("unreadable", "full") and run.rc != 0:
            return  # the fault is an error; the invariants above hold all the same
        self.check_model(src_now, tgt_now, run, tag, rerun=rerun)

    def compare_exact(self, a, b, what, times=True, content=True):
        if a is None or b is None:
            if a is not b:
                self.fail("%s: %s" % (what, "appeared" if a is None else "vanished"))
            return
        for k in sorted(set(a) | set(b)):
            x, y = a.get(k), b.get(k)
            if x is None or y is None:
                self.fail("%s: %s %s" % (what, describe(k), "appeared" if x is None else
                                         "vanished"))
                continue
            diffs = []
            if x.kind != y.kind:
                diffs.append("kind %s -> %s" % (x.kind, y.kind))
            else:
                if x.kind == "f" and (x.size != y.size or (content and x.digest != y.digest)):
                    diffs.append("content")
                if x.kind == "l" and x.target != y.target:
                    diffs.append("target")
                if x.kind in "fd" and x.mode != y.mode:
                    diffs.append("mode %o -> %o" % (x.mode, y.mode))
                if times and x.kind == "f" and x.mtime != y.mtime:
                    diffs.append("mtime")
            if diffs:
                self.fail("%s: %s changed (%s)" % (what, describe(k), ", ".join(diffs)))

    def check_no_loss(self, src_now, tgt_now, tag):
        src0 = self.src_snap0
        if self.cmd in COPY_CMDS + SYNC_CMDS:
            if self.o["dst_state"] == "inside_src":
                src0 = {k: v for k, v in src0.items()
                        if k != INSIDE and not k.startswith(INSIDE + b"/")}
                src_now = {k: v for k, v in (src_now or {}).items()
                           if k != INSIDE and not k.startswith(INSIDE + b"/")}
                if b"" in src_now:
                    src_now[b""] = src0[b""]  # the source directory's time moves with it
            if self.changed_file is not None:
                src0 = {k: v for k, v in src0.items() if k != self.changed_file}
                src_now = {k: v for k, v in (src_now or {}).items() if k != self.changed_file}
            self.compare_exact(src0, src_now, tag + "source (a copy never changes it)",
                               times=True)
            return
        if self.cmd == "delete":
            return
        # A move: every source file's content is in the source or at its destination place.
        for k, e in src0.items():
            if e.kind != "f" or not k:
                continue
            if self.changed_file is not None and k == self.changed_file:
                continue
            now = (src_now or {}).get(k)
            if now is not None and now.kind == "f" and now.digest == e.digest:
                continue
            d = (tgt_now or {}).get(k)
            if d is not None and d.kind == "f" and d.digest == e.digest:
                continue
            # The file may have been excluded; then it must still be there.
            self.fail(tag + "source data lost: %s (%s) is neither in the source nor at the "
                      "destination" % (describe(k), e))

    def check_no_false_complete(self, src_now, tgt_now, tag):
        if tgt_now is None:
            return
        src_ref = self.src_snap0
        # Files of the destination state that were left as they were; a name the job linked
        # to one of them (a further hard link of an earlier copy) carries its content.
        kept = {(v.ino, v.digest) for k, v in (self.dst_snap0 or {}).items() if v.kind == "f"}
        for k, d in tgt_now.items():
            if d.kind != "f" or not k:
                continue
            s = src_ref.get(k)
            if s is None or s.kind != "f":
                continue
            if self.changed_file is not None and k == self.changed_file:
                continue
            d0 = (self.dst_snap0 or {}).get(k)
            if d0 is not None and d0.kind == "f" and d0.digest == d.digest and \
                    d0.mtime == d.mtime:
                continue  # untouched: planted by the case
            if (d.ino, d.digest) in kept:
                continue
            if d.size == s.size and tick(d.mtime) == tick(s.mtime) and d.digest != s.digest:
                self.fail(tag + "destination %s looks complete (size and time of its source) "
                          "with other content" % describe(k))

    def check_model(self, src_now, tgt_now, run, tag, fault_file=None, rerun=False):
        if self.cmd == "delete":
            if run.rc == 0:
                expect = delete_model(self.src_snap0, self.o["filter"])
                got = set(src_now or {})
                if fault_file is not None:
                    # A file changed while the job ran may have come into a date filter's
                    # reach (and taken its directories along) or left it.
                    expect.discard(fault_file)
                    got.discard(fault_file)
                    q = os.path.dirname(fault_file)
                    while q:
                        if q in expect and q not in got:
                            expect.discard(q)
                        q = os.path.dirname(q)
                if got != expect:
                    self.fail(tag + "delete ended 0; left beyond the model: %s; removed against "
                              "it: %s" % (sorted(map(describe, got - expect))[:10],
                                          sorted(map(describe, expect - got))[:10]))
            return
        dst0 = self.dst_snap0
        if self.o["dst_state"] == "into_itself":
            # A directory cannot be moved into itself: the job is refused.
            if run.rc == 0:
                self.fail(tag + "a move into the source's own subdirectory (through a link) "
                          "ended 0\n" + run.text())
            return
        if self.o["dst_state"] == "link_to_src":
            # The link is either replaced by a real directory (as every link where a
            # directory is to be made) or the job is refused with an error; it never ends 0
            # having done nothing.
            if run.rc != 0 or self.cmd in ("exist_diff", "exist_update"):
                return  # (onto existing files only: no directory is made for them)
            dst0 = None
        m = Model(self.cmd, self.src_snap0, dst0, self.o["filter"], self.o["linkdest"],
                  not self.o["trailing"], self.o["keep_empty"])
        m.run()
        if self.o["dst_state"] == "link_to_src" and m.out is None and tgt_now is not None and \
                fault_file is None:
            # (A file changed while the job ran may have come into the filter's reach and been
            # copied: the invariants cover that case.)
            # Nothing is to be copied (the filter takes nothing): no directory is made, so the
            # link is never replaced and stays as it was planted.
            if set(tgt_now) != {b""} or tgt_now[b""].kind != "l" or \
                    tgt_now[b""].target != self.dst_snap0[b""].target:
                self.fail(tag + "nothing was to be copied, yet the link to the source was "
                          "changed: %s" % sorted(map(describe, tgt_now))[:10])
            return
        if m.errors and run.rc == 0:
            self.fail(tag + "ended 0 although the job meets errors: %s\n%s" % (
                "; ".join(m.notes[:5]), run.text()))
            return
        if run.rc != 0:
            c = run.counters()
            if not m.errors and m.optional_dir_errors and c.get("errFiles", 0) == 0 and \
                    0 < c.get("errDirs", 0) <= m.optional_dir_errors and run.error_count() == \
                    c.get("errDirs", 0):
                return
            if not m.errors:
                self.fail(tag + "exit %d where the model expects success\n%s" % (run.rc,
                                                                                 run.text()))
            elif fault_file is None and self.o["fault"] is None and m.optional_dir_errors == 0:
                # A conflict is an error of its entry only: the rest of the job goes on.
                self.compare_model(m.out, tgt_now, tag + "(with the model's conflicts) ")
            return
        expect = m.out
        if fault_file is not None and expect is None and tgt_now is not None:
            # The file that changed while the job ran may have come into a date filter's
            # reach: then it and the directories above it are all that may be made.
            allowed = {b"", fault_file}
            q = os.path.dirname(fault_file)
            while q:
                allowed.add(q)
                q = os.path.dirname(q)
            if set(tgt_now) <= allowed or (self.o["dst_state"] == "link_to_src" and
                                           set(tgt_now) == {b""} and tgt_now[b""].kind == "l"):
                return
        if fault_file is not None and expect is not None:
            # The file that changed while the job ran may be copied as it was at any moment,
            # or left out: the invariants above cover it.
            expect = {k: v for k, v in expect.items() if k != fault_file}
            tgt_now = {k: v for k, v in (tgt_now or {}).items() if k != fault_file}
            # A directory made only for it (with a filter) may then be missing as well.
            q = os.path.dirname(fault_file)
            while q and q in expect and q not in tgt_now and expect[q].ino == "made" and \
                    not any(k.startswith(q + b"/") for k in expect):
                del expect[q]
                q = os.path.dirname(q)
            m.copied.discard(fault_file)
            m.kept_by_name.discard(fault_file)
        self.compare_model(expect, tgt_now, tag)
        if self.cmd in MOVE_CMDS:
            self.check_move_source(m, src_now, tag, rerun)

    def compare_model(self, expect, got, tag):
        if expect is None:
            if got is not None:
                self.fail(tag + "the destination was made although nothing was to be copied")
            return
        got = got or {}
        problems = []
        kept = {(v.ino, v.digest) for v in (self.dst_snap0 or {}).values() if v.kind == "f"}
        for k in sorted(set(expect) | set(got)):
            x, y = expect.get(k), got.get(k)
            if x is None:
                s0 = self.src_snap0.get(k)
                if y.kind not in "fdl" and s0 is not None and s0.kind == y.kind and \
                        self.cmd in MOVE_CMDS and not self.o.get("move_copy"):
                    continue  # a FIFO or socket goes along with a directory moved by renaming
                problems.append("%s: unexpected %r" % (describe(k), y))
                continue
            if y is None:
                problems.append("%s: missing (expected %r)" % (describe(k), x))
                continue
            if x.kind != y.kind:
                problems.append("%s: expected %r, found %r" % (describe(k), x, y))
                continue
            if x.kind == "f" and self.o["linkdest"] and (y.ino, y.digest) in kept and \
                    (x.digest != y.digest or x.xattrs != y.xattrs):
                continue  # a further name linked to a destination file kept as equal
            if x.kind == "f":
                if x.digest != y.digest or x.size != y.size:
                    problems.append("%s: content differs" % describe(k))
                if tick(x.mtime) != tick(y.mtime):
                    problems.append("%s: mtime %d, expected %d" % (describe(k), y.mtime,
                                                                  x.mtime))
                if x.mode != y.mode:
                    problems.append("%s: mode %o, expected %o" % (describe(k), y.mode, x.mode))
                if self.o["stream"] and x.xattrs != y.xattrs:
                    problems.append("%s: attributes %r, expected %r" % (describe(k), y.xattrs,
                                                                       x.xattrs))
            elif x.kind == "l":
                if x.target != y.target:
                    problems.append("%s: link target %r, expected %r" % (describe(k), y.target,
                                                                          x.target))
        if self.o["linkdest"] and not problems:
            # Names of one source file that the job copied are one file at the destination.
            groups = {}
            for k, e in self.src_snap0.items():
                if e.kind == "f" and e.nlink > 1 and k in expect and expect[k] is e:
                    groups.setdefault(e.ino, []).append(k)
            for names in groups.values():
                inos = {got[k].ino for k in names if k in got}
                if len(inos) > 1:
                    problems.append("hard links not kept: %s" % ", ".join(map(describe, names)))
        if problems:
            self.fail(tag + "ended 0 but the destination is not the model's tree:\n  " +
                      "\n  ".join(problems[:15]))

    def same_at_target(self, k):
        d = self.tgt_now.get(k) if self.tgt_now else None
        s = self.src_snap0.get(k)
        return d is not None and d.kind == s.kind and d.digest == s.digest and \
            d.target == s.target

    def check_move_source(self, m, src_now, tag, rerun):
        src_now = src_now or {}
        problems = []
        for k, e in self.src_snap0.items():
            if not k or e.kind not in "fl":
                continue
            if k in m.copied and k in src_now and not (rerun and self.same_at_target(k)):
                # (after a kill, a copy already made keeps its source when the second run
                # finds the name taken)
                problems.append("%s was moved but its source stayed" % describe(k))
        if problems:
            self.fail(tag + "move left the wrong sources:\n  " + "\n  ".join(problems[:15]))

    def cleanup(self):
        if self.mounted:
            subprocess.run(["umount", self.mounted])
        def onerror(func, path, exc):
            try:
                os.chmod(os.path.dirname(path), 0o700)
                func(path)
            except OSError:
                pass

        for root, dirs, _ in os.walk(self.work):
            for d in dirs:
                p = os.path.join(root, d)
                if not os.path.islink(p):
                    try:
                        os.chmod(p, 0o700)
                    except OSError:
                        pass
        shutil.rmtree(self.work, onerror=onerror)


# ---------------------------------------------------------------------------------------------


def shrink(seed, index, binary, base_dir, failed):
    """Takes entries out of the source of a failed case (whole directories first), keeping
    each removal after which the case still fails. Returns the smallest failing case found
    (its trees still there)."""
    drop = set()
    best = failed
    cands = sorted((k for k in failed.src_snap0 if k), key=lambda k: (k.count(b"/"), k))
    for k in cands:
        if any(k.startswith(d + b"/") for d in drop):
            continue
        c = Case(seed, index, binary, base_dir, drop=drop | {k})
        if c.run():
            best.cleanup()
            best = c
            drop.add(k)
        else:
            c.cleanup()
    left = sorted(k for k in best.src_snap0 if k)
    print("  shrunk: %d source entries left: %s" % (len(left), ", ".join(map(describe, left))),
          flush=True)
    if best is not failed:
        print("  destination state: %s" % ", ".join(
            "%s %s" % (w, describe(p)) for w, p in best.planted), flush=True)
        for f in best.failures:
            print("  " + f.replace("\n", "\n  "), flush=True)
        print("  reproduce the shrunk case: scripts/torture.sh --seed %d --case %d %s" % (
            seed, index, " ".join("--drop=" + shlex.quote(os.fsdecode(d)) for d in sorted(drop))),
            flush=True)
    return best


def main():
    ap = argparse.ArgumentParser(description="Randomised torture run of tvc")
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--cases", type=int, help="number of cases (default 20)")
    g.add_argument("--minutes", type=float, help="run cases for this long")
    ap.add_argument("--seed", type=int, help="seed of the run (default: from the clock)")
    ap.add_argument("--case", type=int, help="run only this case of the seed")
    ap.add_argument("--bin", default=None, help="the tvc binary (default: build/tvc)")
    ap.add_argument("--dir", default="/var/tmp", help="where the case trees are made")
    ap.add_argument("--keep", action="store_true", help="keep the trees of failed cases")
    ap.add_argument("--drop", action="append", default=[],
                    help="with --case: take this source entry out (as --shrink prints)")
    ap.add_argument("--shrink", action="store_true",
                    help="take entries out of a failed case's source as long as it still fails")
    ap.add_argument("--skip", action="append", default=[],
                    help="SEED:CASE to leave out (a known open fault)")
    ap.add_argument("-v", "--verbose", action="store_true")
    a = ap.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = a.bin or os.path.join(top, "build", "tvc")
    if not os.access(binary, os.X_OK):
        print("torture: no program at %s (build it, or give --bin)" % binary, file=sys.stderr)
        return 2
    binary = os.path.abspath(binary)
    seed = a.seed if a.seed is not None else int(time.time()) % 1_000_000
    skip = set(a.skip)
    if a.case is not None:
        indices = iter([a.case])
    elif a.minutes is not None:
        deadline = time.time() + a.minutes * 60

        def gen():
            i = 0
            while time.time() < deadline:
                yield i
                i += 1

        indices = gen()
    else:
        indices = iter(range(a.cases if a.cases is not None else 20))
    os.umask(0o022)
    ran = failed = 0
    started = time.time()
    print("torture: seed %d, program %s" % (seed, binary), flush=True)
    for i in indices:
        if "%d:%d" % (seed, i) in skip:
            print("torture: case %d left out (known open fault)" % i, flush=True)
            continue
        c = Case(seed, i, binary, a.dir, a.verbose, drop={os.fsencode(d) for d in a.drop})
        failures = c.run()
        ran += 1
        fault = c.o.get("fault") if hasattr(c, "o") else None
        summary = "%s%s" % ("[%s] " % fault if fault else "", c.cmdline)
        if failures:
            failed += 1
            print("FAIL seed %d case %d: %s" % (seed, i, summary), flush=True)
            print("  options: %s" % {k: (v.args() if k == "filter" else v) for k, v in
                                     c.o.items()}, flush=True)
            if c.planted:
                print("  destination state: %s" % ", ".join(
                    "%s %s" % (w, describe(p)) for w, p in c.planted[:20]), flush=True)
            for f in failures:
                print("  " + f.replace("\n", "\n  "), flush=True)
            print("  reproduce: scripts/torture.sh --seed %d --case %d --keep" % (seed, i),
                  flush=True)
            if a.shrink:
                c = shrink(seed, i, binary, a.dir, c)
            if a.keep:
                print("  trees kept in %s" % os.fsdecode(c.work), flush=True)
            else:
                c.cleanup()
        else:
            if a.verbose:
                print("ok   case %d: %s" % (i, summary), flush=True)
            c.cleanup()
    print("torture: seed %d, %d cases, %d failed, %.0f s" % (seed, ran, failed,
                                                            time.time() - started), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
