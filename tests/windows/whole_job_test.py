#!/usr/bin/env python3
"""The Windows build as a user runs it, under Wine: imgfill.exe fills the
bundled example, saved under a Chinese name, with the pictures from the
demo's server on 127.0.0.1 (reached as the HTTP proxy), and the result is
checked as on Linux: the console lines byte for byte (with the Windows
separator in the printed path and "\\n" line feeds), the pictures in the
document, the same parts as the Linux build writes when one is given, and
LibreOffice reading the filled document. The same example with https links
is fetched through a CONNECT proxy from a server whose certificate only the
private CA in SSL_CERT_FILE vouches for, and refused with another CA there.

  whole_job_test.py IMGFILL_EXE [LINUX_IMGFILL]

Wine is found as IMGFILL_WINE (default /usr/lib/wine/wine64); its prefix is
WINEPREFIX, which the caller sets.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
LINUX_EXE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else ""
WINE = os.environ.get("IMGFILL_WINE", "/usr/lib/wine/wine64")

NAME = "季度报告.docx"
MISSING = "图片下载失败：http://pictures.example.com/missing.png (unexpected status 404)\n"
TEXTS = ["季度报告 Quarterly Report", "图一：销售趋势 Figure 1, sales trend:", "现场照片 Site photo:",
         "质量认证 Quality badge", "横幅 Banner:", "完 The end"]


def report(out_path):
    return ("Image download queue: 5\n"
            "成功下载的图片数量/总数量：4/5\n"
            "输出文件相对路径：" + out_path + "\n")


class DemoServer:
    def __init__(self, folder):
        self.port_file = os.path.join(folder, "server-port")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "scripts", "demo-server.py"),
             os.path.join(SOURCE_DIR, "examples", "pictures"), self.port_file])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(self.port_file) and os.path.getsize(self.port_file) > 0:
                with open(self.port_file) as f:
                    self.port = f.read().strip()
                return
            time.sleep(0.05)
        raise RuntimeError("the demo server never wrote its port")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def proxied_env(port):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    env.update(http_proxy="http://127.0.0.1:" + port, no_proxy="", WINEDEBUG="-all")
    return env


def parts(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, i.CRC, i.compress_type, z.read(i.filename)) for i in z.infolist()]


def make_certificates(folder):
    """A private CA, a certificate of pictures.example.com it signed, and an
    unrelated CA; made with the openssl tool."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True, capture_output=True)
    for name, subject in (("ca", "/CN=imgfill test CA"), ("other", "/CN=another CA")):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
            "-days", "2", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=pictures.example.com")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:pictures.example.com\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class WholeJobUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="imgfill-wine-")
        cls.server = DemoServer(cls.dir)

        make_certificates(cls.dir)
        port_file = os.path.join(cls.dir, "tls-port")
        cls.tls = subprocess.Popen([sys.executable, os.path.join(SOURCE_DIR, "tests", "windows", "tls_proxy.py"),
                                    os.path.join(SOURCE_DIR, "examples", "pictures"),
                                    os.path.join(cls.dir, "server.pem"), os.path.join(cls.dir, "server.key"),
                                    port_file])
        deadline = time.monotonic() + 10
        while not (os.path.exists(port_file) and os.path.getsize(port_file) > 0):
            if time.monotonic() > deadline:
                raise RuntimeError("the HTTPS proxy never wrote its port")
            time.sleep(0.05)
        with open(port_file) as f:
            cls.tls_port = f.read().strip()

    @classmethod
    def tearDownClass(cls):
        cls.tls.terminate()
        cls.tls.wait(10)
        cls.server.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def fill(self, folder, command, *args):
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(SOURCE_DIR, "examples", "report.docx"), os.path.join(folder, NAME))
        return subprocess.run(command + ["-in", NAME] + list(args), cwd=folder, env=proxied_env(self.server.port),
                              capture_output=True, timeout=120)

    def test_fills_the_example_under_a_chinese_name(self):
        folder = os.path.join(self.dir, "wine")
        result = self.fill(folder, [WINE, EXE])
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        # The same bytes as on Linux, the printed path with "\".
        self.assertEqual(result.stdout, report("docs\\" + NAME).encode("utf-8"))
        self.assertEqual(result.stderr, MISSING.encode("utf-8"))
        out = os.path.join(folder, "docs", NAME)
        with zipfile.ZipFile(out) as z:
            xml = z.read("word/document.xml").decode("utf-8")
        self.assertEqual(xml.count("<wp:inline"), 5)  # the chart stands twice
        self.assertNotIn("[图:", xml)
        with open(os.path.join(folder, NAME), "rb") as a, \
                open(os.path.join(SOURCE_DIR, "examples", "report.docx"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the input was changed")

        if LINUX_EXE:
            linux = os.path.join(self.dir, "linux")
            got = self.fill(linux, [LINUX_EXE])
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertEqual(parts(out), parts(os.path.join(linux, "docs", NAME)))

        # LibreOffice reads it, with every text and picture.
        if shutil.which("soffice"):
            pdf_dir = os.path.join(self.dir, "pdf")
            profile = os.path.join(self.dir, "profile")
            subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                            "--convert-to", "pdf", "--outdir", pdf_dir, out],
                           check=True, capture_output=True, timeout=240)
            pdf = os.path.join(pdf_dir, os.path.splitext(NAME)[0] + ".pdf")
            text = subprocess.run(["pdftotext", pdf, "-"], check=True, capture_output=True).stdout.decode()
            squeezed = "".join(text.split())
            for sentence in TEXTS:
                self.assertIn("".join(sentence.split()), squeezed)
            images = subprocess.run(["pdfimages", "-list", pdf], check=True, capture_output=True).stdout.decode()
            self.assertEqual(len(images.strip().splitlines()) - 2, 5, images)

    def test_saves_over_its_own_input(self):
        # Windows replaces no file that is open: the input must be closed first.
        folder = os.path.join(self.dir, "same")
        result = self.fill(folder, [WINE, EXE], "-out", NAME)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertEqual(result.stdout, report(NAME).encode("utf-8"))
        with zipfile.ZipFile(os.path.join(folder, NAME)) as z:
            self.assertEqual(z.read("word/document.xml").decode("utf-8").count("<wp:inline"), 5)
        self.assertEqual([n for n in os.listdir(folder) if ".tmp-" in n], [])


    def test_fetches_https_through_a_proxy_trusting_ssl_cert_file(self):
        # The example with https links, reached through a CONNECT proxy; the
        # server's certificate is signed by a CA known only from SSL_CERT_FILE.
        folder = os.path.join(self.dir, "https")
        os.makedirs(folder)
        with zipfile.ZipFile(os.path.join(SOURCE_DIR, "examples", "report.docx")) as z, \
                zipfile.ZipFile(os.path.join(folder, NAME), "w", zipfile.ZIP_DEFLATED) as out:
            for info in z.infolist():
                data = z.read(info.filename)
                if info.filename == "word/document.xml":
                    data = data.replace(b"http://pictures.example.com/", b"https://pictures.example.com/")
                out.writestr(info, data)

        def run(ca, docs):
            env = proxied_env("0")
            env.pop("http_proxy")
            env.update(https_proxy="http://127.0.0.1:" + self.tls_port, SSL_CERT_FILE=os.path.join(self.dir, ca))
            return subprocess.run([WINE, EXE, "-in", NAME, "-docs", docs], cwd=folder, env=env,
                                  capture_output=True, timeout=120)

        trusted = run("ca.pem", "trusted")
        self.assertEqual(trusted.returncode, 0, trusted.stderr.decode("utf-8", "replace"))
        self.assertEqual(trusted.stdout, report("trusted\\" + NAME).encode("utf-8"))
        self.assertEqual(trusted.stderr, MISSING.replace("http:", "https:").encode("utf-8"))
        # Another CA in SSL_CERT_FILE: the server is not trusted, nothing is fetched.
        untrusted = run("other.pem", "untrusted")
        self.assertIn("成功下载的图片数量/总数量：0/5".encode("utf-8"), untrusted.stdout)
        self.assertIn(b"CERT_TRUST", untrusted.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
