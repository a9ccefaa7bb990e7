#!/usr/bin/env python3
"""XMLHttpRequest answers from nginx: gzip sent chunked, a plain file by length, and two requests
on one kept-alive connection give the same responseText as the files (and responseXML for XML).

nginx runs on a free port of 127.0.0.1 with a configuration written here and logs each request with
its connection number; it is ready once its error log says it has started its workers, and it is
stopped when the page has run. A missing nginx fails the test.

Usage: xhr_nginx_test.py PAGERUN
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

NGINX = "/usr/sbin/nginx"

PAGE = """<html><body><script>
function get(path) {
  var r = new XMLHttpRequest();
  r.open("GET", path, false);
  r.send();
  return r;
}
var paths = ["/gz/long.txt", "/plain/short.txt", "/plain/short.txt", "/gz/list.xml"];
for (var i = 0; i < paths.length; i++) {
  var r = get(paths[i]);
  print("BEGIN " + paths[i] + " " + r.status + " " + (r.responseXML ? r.responseXML.getElementsByTagName("row").length : "none"));
  print(r.responseText.replace(/\\n/g, "|"));
}
</script></body></html>
"""


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    pagerun = sys.argv[1]
    if not os.access(NGINX, os.X_OK):
        print("nginx is not installed (Debian nginx-light)")
        return 1
    with tempfile.TemporaryDirectory() as d:
        for sub in ("www/gz", "www/plain", "tmp"):
            os.makedirs(os.path.join(d, sub))
        os.chmod(d, 0o755)
        files = {
            "/gz/long.txt": "".join("line %d of a text that compresses well\n" % i for i in range(1500)),
            "/plain/short.txt": "a short text\n",
            "/gz/list.xml": '<?xml version="1.0"?>\n<rows>' + "".join('<row n="%d">%d</row>\n' % (i, i * i) for i in range(300)) + "</rows>\n",
        }
        for path, text in files.items():
            open(d + "/www" + path, "w").write(text)
        port = free_port()
        user = "user root;\n" if os.getuid() == 0 else ""
        conf = (user + "worker_processes 1;\npid %(d)s/nginx.pid;\nerror_log stderr notice;\n"
                "events { worker_connections 64; }\nhttp {\n"
                "  log_format conn '$request_uri $connection $connection_requests $sent_http_content_encoding $sent_http_transfer_encoding';\n"
                "  access_log %(d)s/access.log conn;\n"
                "  client_body_temp_path %(d)s/tmp/body;\n  proxy_temp_path %(d)s/tmp/proxy;\n"
                "  fastcgi_temp_path %(d)s/tmp/fastcgi;\n  uwsgi_temp_path %(d)s/tmp/uwsgi;\n"
                "  scgi_temp_path %(d)s/tmp/scgi;\n  default_type text/plain;\n"
                "  types { text/xml xml; text/plain txt; }\n  keepalive_timeout 30;\n"
                "  server {\n    listen 127.0.0.1:%(port)d;\n    root %(d)s/www;\n"
                "    location /gz/ { gzip on; gzip_types text/plain text/xml; gzip_min_length 1; }\n"
                "  }\n}\n") % {"d": d, "port": port}
        open(d + "/nginx.conf", "w").write(conf)
        open(d + "/page.html", "w").write(PAGE)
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
        p = subprocess.run([pagerun, "--base", "http://127.0.0.1:%d/page.html" % port, d + "/page.html"],
                           capture_output=True, text=True, timeout=120)
        nginx.terminate()
        nginx.wait()
        failures = 0
        lines = [l[5:] for l in p.stdout.split("#document\n")[0].splitlines() if l.startswith("log: ")]
        if p.returncode != 0 or len(lines) != 8:
            print("FAIL the page (exit %d):\n%s%s" % (p.returncode, p.stdout[:2000], p.stderr))
            return 1
        expected_rows = {"/gz/list.xml": "300"}
        for i in range(0, 8, 2):
            head = lines[i].split()
            path = head[1]
            text = lines[i + 1].replace("|", "\n")
            if head[2] != "200" or text != files[path] or head[3] != expected_rows.get(path, "none"):
                failures += 1
                print("FAIL %s: %s, %d bytes of text against %d" % (path, lines[i], len(text), len(files[path])))
            else:
                print("ok   %s (%s)" % (path, lines[i]))
        log = [l.split() for l in open(d + "/access.log").read().splitlines()]
        gzipped = [l for l in log if len(l) > 4 and l[3] == "gzip" and l[4] == "chunked"]
        connections = set(l[1] for l in log)
        if len(log) != 4 or len(gzipped) != 2 or len(connections) != 1:
            failures += 1
            print("FAIL nginx's log: gzip on the /gz/ answers, one kept-alive connection for all: %r" % log)
        else:
            print("ok   gzip answers chunked, all four on one connection")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
