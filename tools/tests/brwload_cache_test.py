#!/usr/bin/env python3
"""brwload over the HTTP cache of its data root, against nginx on a loopback port.

A page that nginx sends with an ETag, a Last-Modified date and "must-revalidate": the first run loads
it (200) and keeps it in the data root's cache folder; the second revalidates it (nginx logs 304) and
prints the first run's body line; with nginx stopped, a cache-only run answers from the disk cache
with the same body. A second page, fresh for a day, is answered by the second run without asking
nginx at all. nginx is ready once its error log says it started its workers. A missing nginx fails.

Usage: brwload_cache_test.py BRWLOAD
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from brwload_nginx_test import NGINX, free_port  # noqa: E402


def run(brwload, home, args):
    env = dict(os.environ, TOBREL_HOME=home)
    p = subprocess.run([brwload] + args, capture_output=True, text=True, timeout=120, env=env)
    lines = {}
    for line in p.stdout.splitlines():
        key, _, value = line.partition(" ")
        lines.setdefault(key, value)
    return lines, p.stdout + p.stderr


def main():
    brwload = sys.argv[1]
    if not os.access(NGINX, os.X_OK):
        print("nginx is not installed (Debian nginx-light)")
        return 1
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(d + "/www/fresh")
        os.makedirs(d + "/tmp")
        os.chmod(d, 0o755)
        page = b"<!DOCTYPE html><title>c</title><p>kept in the cache"
        for path in ("/www/a.html", "/www/fresh/b.html"):
            open(d + path, "wb").write(page)
            old = time.time() - 10 * 86400
            os.utime(d + path, (old, old))
        port = free_port()
        user = "user root;\n" if os.getuid() == 0 else ""
        conf = (user + "worker_processes 1;\npid %(d)s/nginx.pid;\nerror_log stderr notice;\n"
                "events { worker_connections 64; }\nhttp {\n  access_log %(d)s/access.log;\n"
                "  client_body_temp_path %(d)s/tmp/body;\n  proxy_temp_path %(d)s/tmp/proxy;\n"
                "  fastcgi_temp_path %(d)s/tmp/fastcgi;\n  uwsgi_temp_path %(d)s/tmp/uwsgi;\n"
                "  scgi_temp_path %(d)s/tmp/scgi;\n  default_type text/html;\n"
                "  server {\n    listen 127.0.0.1:%(port)d;\n    root %(d)s/www;\n    etag on;\n"
                "    location / { add_header Cache-Control \"max-age=0, must-revalidate\"; }\n"
                "    location /fresh/ { }\n  }\n}\n") % {"d": d, "port": port}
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
        home = d + "/home"
        url = "http://127.0.0.1:%d/a.html" % port
        fresh = "http://127.0.0.1:%d/fresh/b.html" % port
        want = "%d sha1 %s" % (len(page), hashlib.sha1(page).hexdigest())
        failures = []
        try:
            first, raw = run(brwload, home, [url])
            if first.get("status") != "200" or first.get("body") != want:
                failures.append("first run: %s" % raw)
            second, raw = run(brwload, home, [url])
            if second.get("status") != "304" or second.get("body") != want:
                failures.append("revalidation: %s" % raw)
            for _ in range(2):
                out, raw = run(brwload, home, [fresh])
                if out.get("status") != "200" or out.get("body") != want:
                    failures.append("fresh page: %s" % raw)
        finally:
            nginx.terminate()
            nginx.wait()
        log = open(d + "/access.log").read().splitlines()
        codes = [(line.split('"')[1].split()[1], line.split('"')[2].split()[0]) for line in log if '"GET ' in line]
        if codes != [("/a.html", "200"), ("/a.html", "304"), ("/fresh/b.html", "200")]:
            failures.append("nginx saw %s" % codes)
        cached, raw = run(brwload, home, ["--cache-only", url])
        if cached.get("status") != "200" or cached.get("body") != want:
            failures.append("cache-only: %s" % raw)
        for name in ("cache.fat", "00000001.dcf"):
            if not os.path.isfile(os.path.join(home, "cache", name)):
                failures.append("no %s in the cache folder" % name)
        for f in failures:
            print("FAIL " + f)
        if not failures:
            print("ok: 200, 304 over the kept copy, a fresh copy served without the server, cache-only from disk")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
