#!/usr/bin/python3
"""A TLS server on 127.0.0.1 for the WinHTTP tests: makes a test authority and a server certificate
with the openssl command, serves a feed, an asset, a corrupted asset and the checksum file, and routes
that misbehave (a response that never comes, a body that stalls, one shorter than its length, a length
that is not a number), and signature files of the asset made with a release key made here, with another
key and of other data; beside it a port that accepts connections and never says anything. Then it runs
the Windows test given on the command line (BEXO_HTTPS_BASE, BEXO_STALL_BASE, BEXO_TEST_CA and
BEXO_TEST_SIGNING_KEY, the release key's public key, tell it where) and ends with its status. Bounded: the test is given 240 seconds, and a stalled connection is
let go when it ends."""
import hashlib
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

work = tempfile.mkdtemp(prefix="bexo-https-")


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


ca_key, ca_pem = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
key, csr, pem = os.path.join(work, "srv.key"), os.path.join(work, "srv.csr"), os.path.join(work, "srv.pem")
ext = os.path.join(work, "srv.ext")
openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
        "-out", ca_pem, "-days", "2", "-subj", "/CN=Bexo Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=127.0.0.1")
# Wine's name check reads only the DNS names of the certificate, so the address is given as one too.
with open(ext, "w") as f:
    f.write("basicConstraints=critical,CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n"
            "extendedKeyUsage=serverAuth\n")
openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem, "-days", "2",
        "-sha256", "-extfile", ext)

exe = b"E" * 300000 + b"the new program"
routes = {}


# Release signing as the release tooling does it: ECDSA P-256 over SHA-256, the signature file holding
# r and s as 128 hexadecimal digits (openssl gives DER, which is taken apart here).
def signing_key(name):
    path = os.path.join(work, name + ".pem")
    openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path)
    der = subprocess.run(["openssl", "ec", "-in", path, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    return path, der[-64:].hex()


def signature_file(key_path, data):
    blob = os.path.join(work, "signed.bin")
    with open(blob, "wb") as f:
        f.write(data)
    der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key_path, blob], check=True,
                         capture_output=True).stdout
    assert der[0] == 0x30 and der[2] == 0x02
    r_len = der[3]
    r = der[4:4 + r_len]
    assert der[4 + r_len] == 0x02
    s = der[6 + r_len:6 + r_len + der[5 + r_len]]
    return (r.lstrip(b"\0").rjust(32, b"\0") + s.lstrip(b"\0").rjust(32, b"\0")).hex().encode() + b"\n"


release_key, release_public = signing_key("release")
other_key, _ = signing_key("other")


handled = [0]


done = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        handled[0] += 1
        if self.path == "/stall":  # the request is read, the response never comes
            done.wait(240)
            return
        if self.path in ("/stall-body", "/short", "/badlength"):
            self.send_response(200)
            self.send_header("Content-Length", "12abc" if self.path == "/badlength" else "100000")
            self.end_headers()
            self.wfile.write(b"x" * (5 if self.path == "/badlength" else 1000))
            self.wfile.flush()
            if self.path == "/stall-body":
                done.wait(240)
            self.close_connection = True
            return
        status, body = routes.get(self.path, (404, b"not found"))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Seen-User-Agent", self.headers.get("User-Agent", ""))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pem, key)
# The handshake happens in each connection's own thread, so that a slow one holds up no other.
server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
port = server.server_address[1]

# Accepts connections and never answers: no handshake, no response.
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(16)
silent.settimeout(0.2)
held = []


def hold():
    while not done.is_set():
        try:
            held.append(silent.accept()[0])
        except OSError:
            pass


threading.Thread(target=hold, daemon=True).start()
base = "https://127.0.0.1:%d" % port
routes["/feed"] = (200, ('{"tag_name": "v99.0.0", "html_url": "https://example.test/r", "assets": ['
                         '{"name": "Bexo.exe", "browser_download_url": "%s/bexo.exe"}, '
                         '{"name": "bexo.exe.sha256", "browser_download_url": "%s/bexo.exe.sha256"}, '
                         '{"name": "bexo.exe.sig", "browser_download_url": "%s/bexo.exe.sig"}]}'
                         % (base, base, base)).encode())
routes["/bexo.exe"] = (200, exe)
routes["/corrupt.exe"] = (200, exe + b"!")
routes["/bexo.exe.sha256"] = (200, (hashlib.sha256(exe).hexdigest() + "  Bexo.exe\n").encode())
routes["/bexo.exe.sig"] = (200, signature_file(release_key, exe))
routes["/other-key.sig"] = (200, signature_file(other_key, exe))
routes["/other-file.sig"] = (200, signature_file(release_key, exe + b"!"))

t = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2})
t.start()
env = dict(os.environ, BEXO_HTTPS_BASE=base, BEXO_TEST_CA="Z:" + ca_pem,
           BEXO_STALL_BASE="https://127.0.0.1:%d" % silent.getsockname()[1], BEXO_TEST_SIGNING_KEY=release_public)
try:
    rc = subprocess.run(sys.argv[1:], env=env, timeout=240).returncode
except subprocess.TimeoutExpired:
    rc = 1
done.set()
server.shutdown()
t.join()
for c in held:
    c.close()
subprocess.run(["rm", "-rf", work])
sys.exit(rc)
