#!/usr/bin/env python3
"""A scripted stand-in of the GPS daemon for the player's device test. Listens on a free port of
127.0.0.1, prints "ready PORT" once it accepts connections, greets every client with the daemon's
VERSION message and, once the client asks for a watch, answers DEVICES and WATCH and then sends a
fix (TPV, mode 3, without altitude) every 200 ms. It stops when its standard input closes, and by
itself after 60 seconds.

Usage: gpsd_standin.py LATITUDE LONGITUDE"""
import select
import socket
import sys
import time

LAT, LON = float(sys.argv[1]), float(sys.argv[2])
VERSION = '{"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14}'
DEVICES = ('{"class":"DEVICES","devices":[{"class":"DEVICE","path":"/dev/ttyUSB0","driver":"NMEA0183",'
           '"activated":"2024-05-06T07:00:00.000Z","flags":1,"native":0,"bps":4800,"parity":"N",'
           '"stopbits":1,"cycle":1.00}]}')
WATCH = ('{"class":"WATCH","enable":true,"json":true,"nmea":false,"raw":0,"scaled":false,"timing":false,'
         '"split24":false,"pps":false}')


def tpv():
    return ('{"class":"TPV","device":"/dev/ttyUSB0","mode":3,"time":"2024-05-06T07:08:09.000Z","ept":0.005,'
            '"lat":%.9f,"lon":%.9f,"epx":10.0,"epy":10.0,"track":0.0,"speed":0.0}' % (LAT, LON))


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("ready %d" % listener.getsockname()[1], flush=True)
    clients = {}  # socket -> watching
    deadline = time.time() + 60
    next_fix = 0
    while time.time() < deadline:
        readable, _, _ = select.select([listener, sys.stdin] + list(clients), [], [], 0.05)
        if sys.stdin in readable and not sys.stdin.readline():
            break
        if listener in readable:
            client, _ = listener.accept()
            client.sendall((VERSION + "\r\n").encode())
            clients[client] = False
        for client in [c for c in readable if c in clients]:
            try:
                data = client.recv(4096)
            except OSError:
                data = b""
            if not data:
                del clients[client]
                client.close()
            elif b"?WATCH=" in data and not clients[client]:
                client.sendall((DEVICES + "\r\n" + WATCH + "\r\n").encode())
                clients[client] = True
        if time.time() >= next_fix:
            next_fix = time.time() + 0.2
            for client, watching in list(clients.items()):
                if watching:
                    try:
                        client.sendall((tpv() + "\r\n").encode())
                    except OSError:
                        del clients[client]
    listener.close()


if __name__ == "__main__":
    main()
