"""Self-update of an installed bundle: a second build of the program whose update endpoint is a
local HTTPS server and whose public key is a test key, installed with `cmake --install`, finds a
greater release at start and installs it over its own bundle without a word."""

import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import E2ETest, run, wait_until

SOURCE_DIR = os.environ.get("QUILLORY_SOURCE_DIR", "")
UPDATER_TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "updater")
sys.path.insert(0, UPDATER_TOOLS)
import https_server  # noqa: E402  (the updater tests' server, shared)

RELEASE_TOP = "Quillory-0.1.7-linux"  # not the bundle folder's name: the install renames it


class SigningKey:
    """A passwordless minisign key pair."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.secret = os.path.join(folder, "key.sec")
        public = os.path.join(folder, "key.pub")
        run("minisign", "-G", "-W", "-f", "-p", public, "-s", self.secret)
        with open(public, "rb") as f:
            self.pubkey = base64.b64encode(f.read()).decode()

    def sign(self, path):
        """Base64 of the signature file, as a manifest carries it."""
        run("minisign", "-S", "-s", self.secret, "-m", path, "-x", path + ".minisig",
            "-t", "release signed by the e2e test")
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


class UpdateServer:
    """The updater tests' HTTPS server, in this process, its port taken before the build so that
    the build can name it."""

    def __init__(self, folder):
        self.root = os.path.join(folder, "www")
        self.log = os.path.join(folder, "requests.log")
        os.makedirs(os.path.join(self.root, "desktop"))
        run("sh", os.path.join(UPDATER_TOOLS, "make_certs.sh"), folder)
        self.ca_file = os.path.join(folder, "ca.pem")
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), https_server.Handler)
        self.server.daemon_threads = True
        self.server.root = self.root
        self.server.log = self.log
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"),
                                os.path.join(folder, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def publish(self, manifest, archive=None):
        """Serves `archive` as the release and `manifest` as latest.json; forgets old requests."""
        if archive:
            shutil.copy(archive, os.path.join(self.root, "desktop", os.path.basename(archive)))
        with open(os.path.join(self.root, "desktop", "latest.json"), "w") as f:
            json.dump(manifest, f)
        open(self.log, "w").close()

    def requests(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class UpdateAtStart(E2ETest):
    @classmethod
    def setUpClass(cls):
        if not SOURCE_DIR:
            raise unittest.SkipTest("QUILLORY_SOURCE_DIR is not set to the source tree")
        for tool in ("cmake", "minisign", "openssl", "tar"):
            if not shutil.which(tool):
                raise unittest.SkipTest("no %s on this machine: update test skipped" % tool)
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="quillory-e2e-update-")
        try:
            cls.server = UpdateServer(os.path.join(cls.work, "server"))
            cls.key = SigningKey(os.path.join(cls.work, "key"))
            cls.other_key = SigningKey(os.path.join(cls.work, "other-key"))
            cls.build = os.path.join(cls.work, "build")
            cls._build_program()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _build_program(cls):
        """One build of the program for every test here, with the server and key built in."""
        configure = subprocess.run(
            ["cmake", "-S", SOURCE_DIR, "-B", cls.build,
             "-DQUILLORY_UPDATE_ENDPOINT=" + cls.server.url("/desktop/latest.json"),
             "-DQUILLORY_UPDATE_PUBKEY=" + cls.key.pubkey,
             "-DQUILLORY_BUILD_GTK=ON", "-DQUILLORY_BUILD_TESTS=OFF",
             "-DQUILLORY_BUILD_BENCH=OFF"],
            capture_output=True, text=True)
        if configure.returncode != 0:
            raise AssertionError("configure failed:\n" + configure.stdout + configure.stderr)
        built = subprocess.run(
            ["cmake", "--build", cls.build, "--target", "quillory", "-j", str(os.cpu_count())],
            capture_output=True, text=True)
        if built.returncode != 0:
            raise AssertionError("build failed:\n" + built.stdout[-4000:] + built.stderr[-4000:])

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "server"):
            cls.server.close()
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.case = tempfile.mkdtemp(prefix="case-", dir=self.work)
        self.prefix = os.path.join(self.case, "prefix")
        run("cmake", "--install", self.build, "--prefix", self.prefix)
        self.bundle = os.path.join(self.prefix, "lib", "quillory")
        # What only the running version's bundle holds.
        with open(os.path.join(self.bundle, "PREVIOUS"), "w") as f:
            f.write("0.1.6\n")
        self.tmp = os.path.join(self.case, "tmp")
        os.makedirs(self.tmp)

    def release(self, sign_with):
        """A tar.gz of a bundle under another top folder name, with the marker, the binary, its
        modules and UPDATED; the manifest naming it for linux-x86_64."""
        staging = os.path.join(self.case, "staging")
        top = os.path.join(staging, RELEASE_TOP)
        os.makedirs(top)
        shutil.copy(os.path.join(self.bundle, ".quillory-bundle"), top)
        shutil.copy(os.path.join(self.bundle, "quillory"), top)
        for module in ("libshell_gtk.so", "quillory-http"):
            shutil.copy(os.path.join(self.bundle, module), top)
        with open(os.path.join(top, "UPDATED"), "w") as f:
            f.write("0.1.7\n")
        archive = os.path.join(self.case, "quillory-0.1.7.tar.gz")
        run("tar", "czf", archive, "-C", staging, RELEASE_TOP)
        manifest = {
            "version": "0.1.7",
            "notes": "the e2e release",
            "pub_date": "2025-01-02T03:04:05Z",
            "platforms": {"linux-x86_64": {
                "url": self.server.url("/desktop/quillory-0.1.7.tar.gz"),
                "signature": sign_with.sign(archive)}},
        }
        self.server.publish(manifest, archive)

    def start_installed(self):
        return self.start_loaded(binary=os.path.join(self.prefix, "bin", "quillory"),
                                 env={"SSL_CERT_FILE": self.server.ca_file, "TMPDIR": self.tmp})

    def downloaded(self):
        return any(r["path"].endswith(".tar.gz") for r in self.server.requests())

    def work_folders(self):
        """Whatever an install left in the temporary folder or beside the bundle."""
        return os.listdir(self.tmp) + [n for n in os.listdir(os.path.dirname(self.bundle))
                                       if n != "quillory"]

    @staticmethod
    def helpers(app):
        """Ids of the program's running HTTP helpers."""
        found = []
        for task in os.listdir("/proc/%d/task" % app.proc.pid):
            with open("/proc/%d/task/%s/children" % (app.proc.pid, task)) as f:
                for child in f.read().split():
                    try:
                        if os.readlink("/proc/%s/exe" % child).endswith("/quillory-http"):
                            found.append(int(child))
                    except OSError:
                        pass
        return found

    def visible_windows(self, app):
        found = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid",
                               str(app.proc.pid), check=False)
        return found.stdout.split()

    def test_a_greater_release_replaces_the_bundle_silently(self):
        self.release(sign_with=self.key)
        before = os.stat(self.bundle).st_ino
        app = self.start_installed()
        window = app.window()
        self.assertIsNotNone(window)

        installed = wait_until(lambda: os.path.exists(os.path.join(self.bundle, "UPDATED"))
                               and not self.work_folders(), timeout=60)
        self.assertTrue(installed, (os.listdir(self.bundle), self.work_folders()))
        self.assertEqual(sorted(os.listdir(self.bundle)),
                         [".quillory-bundle", "UPDATED", "libshell_gtk.so", "quillory",
                          "quillory-http"])
        with open(os.path.join(self.bundle, "UPDATED")) as f:
            self.assertEqual(f.read(), "0.1.7\n")
        self.assertNotEqual(os.stat(self.bundle).st_ino, before, "a new folder took its place")
        self.assertEqual(os.stat(self.bundle).st_mode & 0o777, 0o755)
        self.assertEqual(os.readlink(os.path.join(self.prefix, "bin", "quillory")),
                         "../lib/quillory/quillory")

        # The requests the build settings named, as the updater makes them.
        requests = self.server.requests()
        self.assertEqual([(r["path"], r["accept"]) for r in requests],
                         [("/desktop/latest.json", "application/json"),
                          ("/desktop/quillory-0.1.7.tar.gz", "application/octet-stream")])
        self.assertTrue(all(r["user_agent"] == "quillory-updater/0.1.6" for r in requests))

        # The running process goes on with its old code: its widget and page still answer.
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.geometry(window)["Map State"], "IsViewable")
        self.assertEqual(self.fixture.invoke("widget_fit", {"height": 420}), {"ok": None})
        self.assertIsNone(app.proc.poll())

        # Nothing shown, asked or logged.
        self.assertEqual(self.visible_windows(app), [window])
        self.assertEqual(app.opened("pkexec"), [])
        self.assertEqual(app.log_texts(), ["start 0.1.6"])

    def test_the_check_leaves_no_http_or_tls_library_in_the_program(self):
        # The running version: no update, and the check ends with its one request.
        self.server.publish({"version": "0.1.6", "platforms": {"linux-x86_64": {
            "url": self.server.url("/desktop/none.tar.gz"), "signature": "none"}}})
        app = self.start_installed()
        self.assertTrue(wait_until(self.server.requests, timeout=30))
        self.assertTrue(wait_until(lambda: not self.helpers(app), timeout=30), self.helpers(app))
        with open("/proc/%d/maps" % app.proc.pid) as f:
            mapped = {line.split()[-1].rsplit("/", 1)[-1] for line in f if "/" in line}
        for library in ("libcurl.so", "libssl.so", "libcrypto.so", "libssh2.so", "libldap-"):
            self.assertEqual([name for name in mapped if name.startswith(library)], [])
        self.assertEqual([r["path"] for r in self.server.requests()], ["/desktop/latest.json"])
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.log_texts(), ["start 0.1.6"])

    def test_a_release_signed_with_another_key_is_downloaded_but_never_installed(self):
        self.release(sign_with=self.other_key)
        app = self.start_installed()
        window = app.window()
        self.assertTrue(wait_until(self.downloaded, timeout=60), self.server.requests())
        # Verification follows the download at once; give a wrongly accepted archive the time
        # an install takes to land.
        time.sleep(2)
        self.assertEqual(sorted(os.listdir(self.bundle)),
                         [".quillory-bundle", "PREVIOUS", "libshell_gtk.so", "quillory",
                          "quillory-http"])
        self.assertEqual(self.work_folders(), [])
        self.assertIsNone(app.proc.poll())
        self.assertEqual(self.visible_windows(app), [window])
        self.assertEqual(app.log_texts(), ["start 0.1.6"])


if __name__ == "__main__":
    unittest.main()
