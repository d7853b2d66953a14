"""Shared pieces of the tests of -report, of several imgfill processes side
by side and of scripts/fill-parallel: the tool and the sources (from the
environment CTest sets), documents made from the bundled example, and the
demo's picture server, reached as the HTTP proxy."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

TOOL = os.environ["IMGFILL_EXE"]
SOURCE = os.environ["IMGFILL_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "examples", "report.docx")
PROXY_VARIABLES = ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"]
# Every child is ended after this long: a hung tool fails the test.
LIMIT_SECONDS = 120


def example_with(path, replacements=()):
    """Writes the bundled example to `path`, with each (old, new) text
    replaced in its main document part."""
    with zipfile.ZipFile(EXAMPLE) as source, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for entry in source.infolist():
            data = source.read(entry)
            if entry.filename == "word/document.xml":
                text = data.decode()
                for old, new in replacements:
                    assert old in text, old
                    text = text.replace(old, new)
                data = text.encode()
            target.writestr(entry.filename, data)


def without_zip_times(data):
    """The bytes of a ZIP archive with the modification time and date of every
    entry set to zero, in the local headers and in the central directory. The
    tool stamps the entries it writes with the time of saving, so two fills of
    one document a second apart differ there, and only there."""
    data = bytearray(data)
    end = data.rfind(b"PK\x05\x06")
    assert end >= 0, "no end of central directory"
    count, _, central = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        assert data[central:central + 4] == b"PK\x01\x02", "central directory header"
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, central + 28)
        (local,) = struct.unpack_from("<I", data, central + 42)
        assert data[local:local + 4] == b"PK\x03\x04", "local header"
        data[central + 12:central + 16] = bytes(4)
        data[local + 10:local + 14] = bytes(4)
        central += 46 + name_len + extra_len + comment_len
    return bytes(data)


def files_under(folder):
    """Relative path -> bytes of every file under `folder`; documents (.docx)
    with their entries' times set to zero (without_zip_times)."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                data = f.read()
            if name.lower().endswith(".docx"):
                data = without_zip_times(data)
            found[os.path.relpath(path, folder)] = data
    return found


class PictureServer:
    """The demo's picture server on 127.0.0.1, serving the example's pictures."""

    def __enter__(self):
        self.scratch = tempfile.mkdtemp(prefix="imgfill-server-")
        port_file = os.path.join(self.scratch, "port")
        self.process = subprocess.Popen([sys.executable, os.path.join(SOURCE, "scripts", "demo-server.py"),
                                         os.path.join(SOURCE, "examples", "pictures"), port_file])
        for _ in range(400):
            if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                break
            time.sleep(0.05)
        else:
            self.__exit__()
            raise RuntimeError("the picture server wrote no port")
        with open(port_file) as f:
            self.port = int(f.read())
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def environment(self):
        """The tool's environment: every download through this server."""
        env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
        env["http_proxy"] = f"http://127.0.0.1:{self.port}"
        return env


def run(args, cwd, env):
    return subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=LIMIT_SECONDS)
