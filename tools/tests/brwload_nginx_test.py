#!/usr/bin/env python3
"""brwload against nginx on loopback ports, with a configuration written here.

Rows: a plain 200 with a length, a gzip body sent chunked, a 1 MB body whose digest matches
sha1sum's, https over TLS 1.0 with AES128-SHA, Basic auth answered from --user (and failing
without it or with a wrong password), an HTML page whose tree --tree prints. nginx is ready once its error log says it has started its workers (read as it is
written); it is stopped when the rows are done. A missing nginx fails the test.

Usage: brwload_nginx_test.py BRWLOAD
"""
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import threading

NGINX = "/usr/sbin/nginx"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run(brwload, args):
    p = subprocess.run([brwload] + args, capture_output=True, text=True, timeout=120)
    lines = {}
    for line in p.stdout.splitlines():
        key, _, value = line.partition(" ")
        lines.setdefault(key, value)
    return p.returncode, lines, p.stdout + p.stderr


def main():
    brwload = sys.argv[1]
    if not os.access(NGINX, os.X_OK):
        print("nginx is not installed (Debian nginx-light)")
        return 1
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(d + "/www/gz")
        os.makedirs(d + "/www/private")
        os.makedirs(d + "/tmp")
        os.chmod(d, 0o755)
        small = b"a small text file\n"
        open(d + "/www/a.txt", "wb").write(small)
        text = "".join("line %d of a text that compresses well\n" % i for i in range(4000)).encode()
        open(d + "/www/gz/long.txt", "wb").write(text)
        big = os.urandom(1 << 20)
        open(d + "/www/big.bin", "wb").write(big)
        open(d + "/www/private/p.txt", "wb").write(b"for ann only\n")
        page = b"<!DOCTYPE html><title>t</title><p>hello <b>world</b>"
        open(d + "/www/page.html", "wb").write(page)
        subprocess.run("openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout %s/key.pem -out %s/cert.pem "
                       "-days 2 -subj /CN=localhost 2>/dev/null" % (d, d), shell=True, check=True)
        hashed = subprocess.run(["openssl", "passwd", "-apr1", "secret"], capture_output=True, text=True,
                                check=True).stdout.strip()
        open(d + "/htpasswd", "w").write("ann:%s\n" % hashed)
        port, tls = free_port(), free_port()
        user = "user root;\n" if os.getuid() == 0 else ""
        conf = (user + "worker_processes 1;\npid %(d)s/nginx.pid;\nerror_log stderr notice;\n"
                "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                "  client_body_temp_path %(d)s/tmp/body;\n  proxy_temp_path %(d)s/tmp/proxy;\n"
                "  fastcgi_temp_path %(d)s/tmp/fastcgi;\n  uwsgi_temp_path %(d)s/tmp/uwsgi;\n"
                "  scgi_temp_path %(d)s/tmp/scgi;\n  default_type text/plain;\n"
                "  server {\n    listen 127.0.0.1:%(port)d;\n    root %(d)s/www;\n"
                "    location /gz/ { gzip on; gzip_types text/plain; gzip_min_length 1; }\n"
                "    location /private/ { auth_basic \"Private\"; auth_basic_user_file %(d)s/htpasswd; }\n"
                "  }\n"
                "  server {\n    listen 127.0.0.1:%(tls)d ssl;\n    root %(d)s/www;\n"
                "    ssl_certificate %(d)s/cert.pem;\n    ssl_certificate_key %(d)s/key.pem;\n"
                "    ssl_protocols TLSv1;\n    ssl_ciphers AES128-SHA:@SECLEVEL=0;\n  }\n}\n"
                ) % {"d": d, "port": port, "tls": tls}
        open(d + "/nginx.conf", "w").write(conf)
        nginx = subprocess.Popen(["timeout", "300", NGINX, "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"],
                                 stderr=subprocess.PIPE, text=True)
        # nginx says in its error log when its workers run, which is after its listeners opened.
        ready = False
        for line in nginx.stderr:
            if "start worker processes" in line:
                ready = True
                break
        if not ready:
            print("nginx did not start")
            return 1
        # The rest of its log is read as it comes, so that nginx never waits on a full pipe.
        drain = threading.Thread(target=lambda: [None for _ in nginx.stderr], daemon=True)
        drain.start()
        base = "http://127.0.0.1:%d" % port
        rows = [
            ("200 with a length", [base + "/a.txt"], 0, "200", small, None),
            ("gzip, chunked", [base + "/gz/long.txt"], 0, "200", text, None),
            ("1 MB", [base + "/big.bin"], 0, "200", big, None),
            ("https over TLS 1.0", ["https://127.0.0.1:%d/a.txt" % tls], 0, "200", small, None),
            ("https against roots that do not hold the server's", ["--roots", d + "/tmp", "https://127.0.0.1:%d/a.txt" % tls],
             1, "-1", None, None),
            ("Basic answered", ["--user", "ann:secret", base + "/private/p.txt"], 0, "200", b"for ann only\n", None),
            ("Basic without credentials", [base + "/private/p.txt"], 1, "401", None, None),
            ("Basic with a wrong password", ["--user", "ann:wrong", base + "/private/p.txt"], 1, "401", None, None),
        ]
        failures = 0
        for name, args, code, status, body, _ in rows:
            rc, out, raw = run(brwload, args)
            problems = []
            if rc != code:
                problems.append("exit %d, not %d" % (rc, code))
            if out.get("status") != status:
                problems.append("status %s, not %s" % (out.get("status"), status))
            if body is not None:
                want = "%d sha1 %s" % (len(body), hashlib.sha1(body).hexdigest())
                if out.get("body") != want:
                    problems.append("body %s, not %s" % (out.get("body"), want))
            if problems:
                failures += 1
                print("FAIL %s: %s\n%s" % (name, "; ".join(problems), raw))
            else:
                print("ok   %s" % name)
        # An HTML page opens as the frame's document; --tree prints it.
        rc, out, raw = run(brwload, ["--tree", base + "/page.html"])
        if rc != 0 or out.get("type") != "text/html" or '"hello "' not in raw or "<b>" not in raw:
            failures += 1
            print("FAIL the page's tree:\n%s" % raw)
        else:
            print("ok   the page's tree")
        # The 1 MB digest also as the sha1sum command gives it.
        rc, out, raw = run(brwload, [base + "/big.bin"])
        sha1sum = subprocess.run(["sha1sum", d + "/www/big.bin"], capture_output=True, text=True).stdout.split()[0]
        if out.get("body", "").split(" ")[-1] != sha1sum:
            failures += 1
            print("FAIL sha1sum %s against %s" % (sha1sum, out.get("body")))
        nginx.terminate()
        nginx.wait()
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
