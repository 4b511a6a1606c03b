"""BuildupResult files under hostile conditions: where save cannot write it raises OSError and leaves the
previous file (and any symbolic link in the path) as it was; load of broken, deep or huge JSON raises
cleanly or loads.

Read-only and full file systems are tiny tmpfs mounts (permission bits do not stop root); without the right
to mount, those cases are skipped.
"""

import contextlib
import errno
import json
import os
import subprocess
import tempfile

import pytest

import vornel_core as vc

PREVIOUS = b'[\n  "previous content"\n]'


def record(n_keys=3):
    r = vc.BuildupResult()
    r.mc = {f"dose-AP-neutron-{i}": float(i) for i in range(n_keys)}
    r.buildup = {"dose-AP-neutron": 1.25}
    return r


def listing(directory):
    return sorted(os.listdir(directory))


@contextlib.contextmanager
def tmpfs(options):
    """A fresh tmpfs mounted with `options`, unmounted afterwards; skips the test where mounting is refused."""
    directory = tempfile.mkdtemp(prefix="vornel-tmpfs-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", directory], capture_output=True)
    if mounted.returncode != 0:
        os.rmdir(directory)
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
    try:
        yield directory
    finally:
        subprocess.run(["umount", "-l", directory], check=True)
        os.rmdir(directory)


def remount_read_only(directory):
    subprocess.run(["mount", "-o", "remount,ro", directory], check=True)


def fill(directory):
    """Writes one file until the file system refuses more data."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        with contextlib.suppress(OSError):
            while True:
                f.write(b"\0" * 4096)


def assert_refused(path, expected_errno=None, watch=None):
    """save([...], path) raises OSError and adds no file to `watch` (by default the path's directory)."""
    parent = watch or os.path.dirname(path) or "."
    before = listing(parent)
    with pytest.raises(OSError) as info:
        vc.BuildupResult.save([record(), record()], path)
    if expected_errno is not None:
        assert info.value.errno == expected_errno
    assert listing(parent) == before, "a temporary file was left behind"
    return info.value


# ---- save: unwritable places --------------------------------------------------------------------------------

class TestSaveRefused:
    def test_read_only_file_system(self):
        with tmpfs("size=64k") as d:
            target = os.path.join(d, "results.json")
            with open(target, "wb") as f:
                f.write(PREVIOUS)
            remount_read_only(d)
            assert_refused(target, errno.EROFS)
            assert_refused(os.path.join(d, "new.json"), errno.EROFS)
            with open(target, "rb") as f:
                assert f.read() == PREVIOUS

    @pytest.mark.parametrize("options, expected", [("size=64k", errno.ENOSPC), ("size=64k,nr_inodes=3", None)],
                             ids=["no space", "no inode"])
    def test_full_file_system(self, options, expected):
        with tmpfs(options) as d:
            target = os.path.join(d, "results.json")
            with open(target, "wb") as f:
                f.write(PREVIOUS)
            fill(d)
            error = assert_refused(target, expected)
            assert error.errno in (errno.ENOSPC, errno.EDQUOT)
            with open(target, "rb") as f:
                assert f.read() == PREVIOUS

    def test_a_big_save_that_does_not_fit(self):
        with tmpfs("size=64k") as d:
            target = os.path.join(d, "results.json")
            vc.BuildupResult.save([record()], target)
            with open(target, "rb") as f:
                before = f.read()
            with pytest.raises(OSError) as info:
                vc.BuildupResult.save([record(5000)], target)  # about 200 kB of JSON
            assert info.value.errno == errno.ENOSPC
            assert listing(d) == ["results.json"]
            with open(target, "rb") as f:
                assert f.read() == before

    @pytest.mark.parametrize("make_path", [
        lambda d: d,                                                     # a directory
        lambda d: os.path.join(d, "file.json", "x.json"),                # parent is a regular file
        lambda d: os.path.join(d, "missing", "x.json"),                  # parent does not exist
        lambda d: os.path.join(d, "x" * 300 + ".json"),                  # name too long
        lambda d: "/proc/self/results.json",                             # a directory that takes no new files
        lambda d: "/proc/version",                                       # an existing file there
    ], ids=["directory", "parent is a file", "no parent", "long name", "proc", "proc file"])
    def test_unwritable_paths(self, tmp_path, make_path):
        (tmp_path / "file.json").write_bytes(PREVIOUS)
        assert_refused(make_path(str(tmp_path)), watch=tmp_path)
        assert (tmp_path / "file.json").read_bytes() == PREVIOUS


# ---- save: the target is (or has become) a symbolic link ---------------------------------------------------

class TestSaveThroughSymlinks:
    def test_link_to_a_directory(self, tmp_path):
        (tmp_path / "d").mkdir()
        (tmp_path / "results.json").symlink_to("d")
        assert_refused(str(tmp_path / "results.json"), errno.EISDIR)
        assert os.readlink(tmp_path / "results.json") == "d" and listing(tmp_path / "d") == []

    def test_link_into_a_read_only_file_system(self, tmp_path):
        with tmpfs("size=64k") as d:
            target = os.path.join(d, "results.json")
            with open(target, "wb") as f:
                f.write(PREVIOUS)
            remount_read_only(d)
            link = tmp_path / "results.json"
            link.symlink_to(target)
            assert_refused(str(link), errno.EROFS)
            assert os.readlink(link) == target
            with open(target, "rb") as f:
                assert f.read() == PREVIOUS

    @pytest.mark.parametrize("links", [
        {"results.json": "other.json", "other.json": "results.json"},  # a loop: ELOOP for a plain write
        {"results.json": "missing/x.json"},                             # into a directory that does not exist
    ], ids=["loop", "dangling into a missing directory"])
    def test_broken_links_are_refused_and_kept(self, tmp_path, links):
        for name, target in links.items():
            (tmp_path / name).symlink_to(target)
        with pytest.raises(OSError):
            vc.BuildupResult.save([record()], str(tmp_path / "results.json"))
        assert {name: os.readlink(tmp_path / name) for name in links} == links

    def test_chain_of_relative_links_updates_the_last_target(self, tmp_path):
        # each link's target is relative to the directory of that link, not to the first one
        (tmp_path / "a").mkdir()
        (tmp_path / "b").mkdir()
        (tmp_path / "b" / "final.json").write_bytes(PREVIOUS)
        (tmp_path / "b" / "mid.json").symlink_to("final.json")
        (tmp_path / "a" / "results.json").symlink_to("../b/mid.json")
        vc.BuildupResult.save([record()], str(tmp_path / "a" / "results.json"))
        assert os.readlink(tmp_path / "a" / "results.json") == "../b/mid.json"
        assert os.readlink(tmp_path / "b" / "mid.json") == "final.json"
        assert len(vc.BuildupResult.load(str(tmp_path / "b" / "final.json"))) == 1
        assert listing(tmp_path / "a") == ["results.json"]

    def test_dangling_link_creates_its_target(self, tmp_path):
        (tmp_path / "results.json").symlink_to("absent.json")
        vc.BuildupResult.save([record()], str(tmp_path / "results.json"))
        assert os.readlink(tmp_path / "results.json") == "absent.json"
        assert len(vc.BuildupResult.load(str(tmp_path / "absent.json"))) == 1


# ---- load ---------------------------------------------------------------------------------------------------

def saved_text(tmp_path):
    path = tmp_path / "good.json"
    vc.BuildupResult.save([record(), record()], str(path))
    return path.read_bytes()


class TestLoadRefused:
    @pytest.mark.parametrize("fraction", [0.0, 0.1, 0.5, 0.9, 0.999])
    def test_truncated(self, tmp_path, fraction):
        text = saved_text(tmp_path)
        path = tmp_path / "cut.json"
        path.write_bytes(text[:int(len(text) * fraction)])
        with pytest.raises(json.JSONDecodeError):
            vc.BuildupResult.load(str(path))

    @pytest.mark.parametrize("content", [
        b'[{"mc": {"caf\xe9": 1.0}}]',                       # Latin-1
        b"\xff\xfe[\x00]\x00",                               # UTF-16 with its byte order mark
        b'[{"mc": {"\xed\xa0\x80": 1.0}}]',                  # an encoded surrogate
        b'[{"mc": {"\xc0\xaf": 1.0}}]',                      # an overlong encoding
        b'[{"mc": {"a": 1.0}}]\xf0\x9f\x98',                 # a character cut short at the end
    ], ids=["latin-1", "utf-16", "surrogate", "overlong", "cut character"])
    def test_not_utf8(self, tmp_path, content):
        path = tmp_path / "bad.json"
        path.write_bytes(content)
        with pytest.raises(OSError) as info:
            vc.BuildupResult.load(str(path))
        assert info.value.errno == errno.EILSEQ

    @pytest.mark.parametrize("depth", [1000, 100_000])
    @pytest.mark.parametrize("shape", ["arrays", "objects", "inside a record"])
    def test_deeply_nested(self, tmp_path, shape, depth):
        """json gives up on deep nesting with RecursionError (its own error, passed through unchanged); what
        it does parse is refused by the record's value check."""
        if shape == "arrays":
            text = "[" * depth + "]" * depth
        elif shape == "objects":
            text = '{"mc": ' * depth + "{}" + "}" * depth
        else:
            text = '[{"mc": {"dose-AP-neutron": ' + "[" * depth + "]" * depth + "}}]"
        path = tmp_path / "deep.json"
        path.write_text(text)
        with pytest.raises((RecursionError, TypeError)) as info:
            vc.BuildupResult.load(str(path))
        if depth == 100_000:
            assert info.type is RecursionError

    @pytest.mark.parametrize("content, error", [
        (b"", json.JSONDecodeError),
        (b"[1e999999, NaN]", TypeError),                      # numbers fine, but not dicts
        (b'[{"mc": {"a": 1' + b"0" * 5000 + b"}}]", ValueError),  # beyond int's digit limit
        (b'[{"mc": {"a": "' + b"x" * 10_000_000 + b'"}}]', TypeError),
        (b"\x00" * 1000, json.JSONDecodeError),
    ], ids=["empty", "not dicts", "long integer", "long string", "NUL bytes"])
    def test_odd_content(self, tmp_path, content, error):
        path = tmp_path / "odd.json"
        path.write_bytes(content)
        with pytest.raises(error):
            vc.BuildupResult.load(str(path))

    @pytest.mark.parametrize("path", ["/proc/self/mem", "/", ""], ids=["unreadable", "directory", "empty path"])
    def test_unreadable(self, path):
        with pytest.raises(OSError):
            vc.BuildupResult.load(path)


def test_huge_file_round_trip(tmp_path):
    """About 40 MB of JSON: half a million tallies in one record, and ten thousand small records."""
    big = vc.BuildupResult()
    big.mc = {f"dose-AP-neutron-{i}": i * 0.5 for i in range(500_000)}
    small = [record() for _ in range(10_000)]
    path = str(tmp_path / "huge.json")
    vc.BuildupResult.save([big, *small], path)
    assert os.path.getsize(path) > 20_000_000
    loaded = vc.BuildupResult.load(path)
    assert len(loaded) == 10_001 and loaded[0].mc == big.mc and loaded[-1].mc == small[-1].mc
