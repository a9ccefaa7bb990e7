# Writes a multipart/related container made with Python's email package into the folder given:
# body.bin (the container body), type.txt (its Content-Type) and part<N>.bin (each part's payload
# as the email package decodes it). The start part is base64 HTML named in angle brackets, the
# second part quoted-printable, the image part has no Content-Location.
import base64
import email.charset
import email.encoders
import email.policy
import os
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText

out = sys.argv[1]
root = MIMEMultipart('related', boundary='==b1==', start='<s0@x>', type='text/html')
# The email package writes the part's charset quoted: text/html; charset="utf-8".
html = MIMEText('<p>caf\u00e9</p><img src="cid:i1@x">', 'html', 'utf-8')
html['Content-ID'] = '<s0@x>'
html['Content-Location'] = 'http://example.test/start.html'
root.attach(html)
# From here on utf-8 text is written quoted-printable (the HTML part above is base64 already).
email.charset.add_charset('utf-8', email.charset.QP, email.charset.QP)
text = MIMENonMultipart('text', 'plain', charset='utf-8')
text.set_payload('na\u00efve = caf\u00e9 and a long line ' * 4, 'utf-8')
text['Content-ID'] = '<q1@x>'
root.attach(text)
image = MIMENonMultipart('image', 'gif')
image.set_payload(base64.b64decode('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='))
email.encoders.encode_base64(image)
image['Content-ID'] = '<i1@x>'
root.attach(image)
data = root.as_bytes(policy=email.policy.HTTP)
body = data.partition(b'\r\n\r\n')[2]
with open(os.path.join(out, 'body.bin'), 'wb') as f:
    f.write(body)
with open(os.path.join(out, 'type.txt'), 'w') as f:
    f.write(root['Content-Type'])
for n, part in enumerate(root.get_payload()):
    with open(os.path.join(out, 'part%d.bin' % n), 'wb') as f:
        f.write(part.get_payload(decode=True))
