#!/usr/bin/env python3
"""wgtinstall against nginx on loopback ports: widgets over HTTP and over TLS 1.0 (AES128-SHA).

nginx serves ".wdf" as application/x-widget-descriptor and ".wgt" as application/widget. The TLS
server's certificate (CN=localhost) is a test root put into the data root's "certs/" for the rows
that trust it. Rows: a package over HTTP; a descriptor then its package; a signed package (made by
make_signed_packages.py with xmlsec1) installing with its domain, and the same package resigned by
another key installing unsigned; https: trusted by name; https: of an untrusted server asked as
kind 5 and refused or accepted by the answer, given at once or after the question's callback has
returned; https: by address asked as kind 6 (host mismatch); a server certificate whose signature
is damaged (its last byte changed with the openssl-made certificate as the trusted root) refused
although the answer accepts it; time-outs: nginx waiting on a backend that never answers gives the
response time-out (-30 over HTTP, the TLS failure -28 over https), a body that stops halfway the
receive time-out (-25); descriptors with a detached signature over the package (openssl dgst with
the signer's key: installed with its domain; over other bytes: refused, -8) and with a relative
package address (refused as the descriptor check says, "Not Package-URL in wdf", -18).
nginx is ready once its error log says it started its workers; it is stopped when the rows are done.
A missing nginx fails the test.

Usage: wgtinstall_nginx_test.py WGTINSTALL
"""
import base64
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

NGINX = "/usr/sbin/nginx"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def silent_backend():
    """A backend on a free port that never answers (any path but /stall.wgt) or that stops halfway
    through a body (/stall.wgt): headers and 10 of 1000 bytes. Its threads end with the test."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)

    def serve(connection):
        request = b""
        while b"\r\n\r\n" not in request:
            piece = connection.recv(4096)
            if not piece:
                return
            request += piece
        if request.split(b" ")[1].startswith(b"/stall.wgt"):
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/widget\r\n"
                               b"Content-Length: 1000\r\n\r\n" + b"z" * 10)
        threading.Event().wait(60)

    def accept():
        while True:
            connection, _ = server.accept()
            threading.Thread(target=serve, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return server.getsockname()[1]


def main():
    wgtinstall = sys.argv[1]
    if not os.access(NGINX, os.X_OK):
        print("nginx is not installed (Debian nginx-light)")
        return 1
    with tempfile.TemporaryDirectory() as d:
        www = d + "/www"
        os.makedirs(www)
        os.makedirs(d + "/tmp")
        os.chmod(d, 0o755)
        clock = open(ROOT + "/widgetpkg/tests/data/clock.wgt", "rb").read()
        open(www + "/clock.wgt", "wb").write(clock)
        port, tls, bad_tls = free_port(), free_port(), free_port()
        descriptor = ('<?xml version="1.0" encoding="UTF-8"?>\n<widget xmlns="http://www.w3.org/ns/widgets" '
                      'id="http://example.org/clock" version="1.2.3" width="240" height="120"><name>Clock</name>'
                      '<xwidget profile="1.0"><package url="http://127.0.0.1:%d/clock.wgt" size="%d"/></xwidget></widget>\n' % (port, len(clock)))
        open(www + "/clock.wdf", "w").write(descriptor)
        signed = d + "/signed"
        subprocess.run(["python3", ROOT + "/widgetpkg/tests/make_signed_packages.py", signed], check=True,
                       stdout=subprocess.DEVNULL)
        for name in ("good.wgt", "stranger.wgt"):
            shutil.copy(signed + "/" + name, www + "/" + name)
        # Descriptors with a detached signature over the package (RSA with SHA-1 by the signer the
        # policy's root issued, made by openssl dgst), one over other bytes, and one whose package
        # address is relative.
        def detached(data):
            return subprocess.run(["openssl", "dgst", "-sha1", "-sign", signed + "/signer.key"], input=data,
                                  capture_output=True, check=True).stdout
        signer_b64 = base64.b64encode(open(signed + "/signer.der", "rb").read()).decode()
        def signed_descriptor(signature, url):
            return ('<?xml version="1.0" encoding="UTF-8"?>\n<widget xmlns="http://www.w3.org/ns/widgets" '
                    'id="http://example.org/clock" version="1.2.3" width="240" height="120"><name>Clock</name>'
                    '<xwidget profile="1.0"><package url="%s" size="%d"/><authorization>'
                    '<signature>%s</signature><certificate>%s</certificate></authorization></xwidget></widget>\n'
                    % (url, len(clock), base64.b64encode(signature).decode(), signer_b64))
        package_url = "http://127.0.0.1:%d/clock.wgt" % port
        open(www + "/signed.wdf", "w").write(signed_descriptor(detached(clock), package_url))
        open(www + "/missigned.wdf", "w").write(signed_descriptor(detached(clock + b"x"), package_url))
        open(www + "/relative.wdf", "w").write(descriptor.replace(package_url, "clock.wgt"))
        # The policy's one domain holds the root that issued the good package's signer.
        policy = d + "/policy.xml"
        root_b64 = open(signed + "/root.b64").read().strip()
        open(policy, "w").write('<?xml version="1.0" encoding="UTF-8"?>\n<security>\n'
                                '<protectionDomain name="test" identifier="2">\n'
                                '<certificate name="Test root">%s</certificate>\n</protectionDomain>\n'
                                '</security>\n' % root_b64)
        subprocess.run("openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout %s/key.pem -out %s/cert.pem "
                       "-days 2 -subj /CN=localhost 2>/dev/null" % (d, d), shell=True, check=True)
        subprocess.run(["openssl", "x509", "-in", d + "/cert.pem", "-outform", "DER", "-out", d + "/root.der"],
                       check=True)
        # The same certificate with its signature damaged: the last byte of the DER changed.
        damaged = bytearray(open(d + "/root.der", "rb").read())
        damaged[-1] ^= 0x55
        open(d + "/damaged.der", "wb").write(bytes(damaged))
        subprocess.run(["openssl", "x509", "-inform", "DER", "-in", d + "/damaged.der", "-out", d + "/damaged.pem"],
                       check=True)
        backend = silent_backend()
        user = "user root;\n" if os.getuid() == 0 else ""
        conf = (user + "worker_processes 1;\npid %(d)s/nginx.pid;\nerror_log stderr notice;\n"
                "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                "  client_body_temp_path %(d)s/tmp/body;\n  proxy_temp_path %(d)s/tmp/proxy;\n"
                "  fastcgi_temp_path %(d)s/tmp/fastcgi;\n  uwsgi_temp_path %(d)s/tmp/uwsgi;\n"
                "  scgi_temp_path %(d)s/tmp/scgi;\n  default_type text/plain;\n"
                "  types { application/x-widget-descriptor wdf; application/widget wgt; }\n"
                "  server {\n    listen 127.0.0.1:%(port)d;\n    root %(d)s/www;\n%(silent)s  }\n"
                "  server {\n    listen 127.0.0.1:%(tls)d ssl;\n    root %(d)s/www;\n%(silent)s"
                "    ssl_certificate %(d)s/cert.pem;\n    ssl_certificate_key %(d)s/key.pem;\n"
                "    ssl_protocols TLSv1;\n    ssl_ciphers AES128-SHA:@SECLEVEL=0;\n  }\n"
                "  server {\n    listen 127.0.0.1:%(bad)d ssl;\n    root %(d)s/www;\n"
                "    ssl_certificate %(d)s/damaged.pem;\n    ssl_certificate_key %(d)s/key.pem;\n"
                "    ssl_protocols TLSv1;\n    ssl_ciphers AES128-SHA:@SECLEVEL=0;\n  }\n}\n"
                ) % {"d": d, "port": port, "tls": tls, "bad": bad_tls,
                     "silent": "    location /silent/ { proxy_pass http://127.0.0.1:%d; proxy_read_timeout 60s; }\n"
                               % backend}
        open(d + "/nginx.conf", "w").write(conf)
        nginx = subprocess.Popen(["timeout", "300", NGINX, "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"],
                                 stderr=subprocess.PIPE, text=True)
        ready = False
        for line in nginx.stderr:
            if "start worker processes" in line:
                ready = True
                break
        if not ready:
            print("nginx did not start")
            return 1
        threading.Thread(target=lambda: [None for _ in nginx.stderr], daemon=True).start()
        http = "http://127.0.0.1:%d" % port
        by_name = "https://localhost:%d" % tls
        by_address = "https://127.0.0.1:%d" % tls
        # name, URL, extra arguments, trusted root, expected result, expected lines
        rows = [
            ("package over HTTP", http + "/clock.wgt", [], False, 0, ["installed 1 unsigned"]),
            ("descriptor then package", http + "/clock.wdf", [], False, 0,
             ["phase descriptor", "phase package", "installed 1 unsigned"]),
            ("https trusted by name", by_name + "/clock.wgt", [], True, 0, ["installed 1 unsigned"]),
            ("https untrusted refused", by_name + "/clock.wgt", ["--answer", "no"], False, -27, ["question 5 "]),
            ("https untrusted accepted", by_name + "/clock.wgt", ["--answer", "yes"], False, 0,
             ["question 5 ", "installed 1 unsigned"]),
            ("https host mismatch asked", by_address + "/clock.wgt", ["--answer", "yes"], True, 0,
             ["question 6 ", "installed 1"]),
            ("https untrusted accepted later", by_name + "/clock.wgt", ["--answer-later", "yes"], False, 0,
             ["question 5 ", "answer yes", "installed 1 unsigned"]),
            ("https untrusted refused later", by_name + "/clock.wgt", ["--answer-later", "no"], False, -27,
             ["question 5 ", "answer no"]),
            ("damaged signature refused though accepted", "https://localhost:%d/clock.wgt" % bad_tls,
             ["--answer", "yes"], "damaged", -28, ["question 11 0x8000000"]),
            ("http response time-out", http + "/silent/never.wgt", ["--timeout", "700"], False, -30, []),
            ("https response time-out", by_name + "/silent/never.wgt", ["--timeout", "700"], True, -28, []),
            ("http receive time-out", "http://127.0.0.1:%d/stall.wgt" % backend, ["--timeout", "700"], False,
             -25, []),
        ]
        rows += [
            ("signed package", http + "/good.wgt", ["--policy", policy], False, 0, ["installed 1 signer 2"]),
            ("resigned by another key", http + "/stranger.wgt", ["--policy", policy], False, 0,
             ["installed 1 unsigned"]),
            ("descriptor's detached signature", http + "/signed.wdf", ["--policy", policy], False, 0,
             ["phase descriptor", "phase package", "installed 1 signer 2"]),
            ("descriptor's signature over other bytes", http + "/missigned.wdf", ["--policy", policy], False,
             -8, ["phase package"]),
            ("relative package address refused", http + "/relative.wdf", [], False, -18,
             ["Not Package-URL in wdf"]),
        ]
        failures = 0
        for name, url, extra, trusted, code, expected in rows:
            home = tempfile.mkdtemp(dir=d)
            os.makedirs(home + "/certs")
            if trusted:
                shutil.copy(d + ("/damaged.der" if trusted == "damaged" else "/root.der"), home + "/certs/root.der")
            env = dict(os.environ, TOBREL_HOME=home)
            os.makedirs(home + "/store")
            p = subprocess.run([wgtinstall, "--store", home + "/store"] + extra + [url], capture_output=True,
                               text=True, timeout=120, env=env)
            out = p.stdout
            result = None
            for line in out.splitlines():
                if line.startswith("result "):
                    result = int(line.split()[1])
            problems = []
            if result != code:
                problems.append("result %s, not %d" % (result, code))
            for want in expected:
                if want not in out:
                    problems.append("no %r" % want)
            if problems:
                failures += 1
                print("FAIL %s: %s\n%s%s" % (name, "; ".join(problems), out, p.stderr))
            else:
                print("ok   %s" % name)
        nginx.terminate()
        nginx.wait()
        print("%d passed, %d failed" % (len(rows) - failures, failures))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
