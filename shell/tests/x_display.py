"""A virtual X server (Xvfb) for the tests and tools that run the player in its host window, the
window read back from the server (xwd), and waits for what the player writes to its log."""
import os
import struct
import subprocess
import time

from PIL import Image


class VirtualDisplay:
    """An Xvfb server of one screen; `name` is its display. The server tells its number on a pipe
    once it takes connections, so nothing waits for it by time."""

    def __init__(self, size="640x480x24"):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                                       pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb gave no display")
        self.name = ":" + number.decode().strip()

    def environment(self, base):
        """The environment of a player in a host window on this display. The X client libraries load
        and unload modules of their own whose allocations the leak checker reports without a name;
        headless runs are checked for leaks."""
        env = dict(base, DISPLAY=self.name, SDL_VIDEODRIVER="x11", SDL_RENDER_DRIVER="software")
        env["ASAN_OPTIONS"] = (env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0"
        return env

    def stop(self):
        self.server.terminate()
        self.server.wait(timeout=30)


def read_xwd(path):
    """An XWD window dump of depth 24 in 32-bit pixels as an RGB image."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    colours = fields[19]
    if version != 7 or bits_per_pixel != 32 or depth < 24:
        raise ValueError("unexpected dump: version %d, %d bits a pixel, depth %d" % (version, bits_per_pixel, depth))
    start = header_size + colours * 12
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        row = struct.unpack_from(order + "%dI" % width, data, start + y * bytes_per_line)
        for x, value in enumerate(row):
            pixels[x, y] = tuple((value >> s) & 0xFF for s in shifts)
    return image


def wait_for_line(log, text, process, seconds=120, start=0):
    """Waits until the process writes the text to its log (after the first `start` characters);
    the log so far. The bound is for a player that hangs, not a pace."""
    deadline = time.time() + seconds
    while True:
        with open(log, errors="replace") as f:
            content = f.read()
        if text in content[start:]:
            return content
        if process.poll() is not None:
            raise AssertionError("the program ended before writing %r:\n%s" % (text, content))
        if time.time() > deadline:
            raise AssertionError("no %r within %d s:\n%s" % (text, seconds, content))
        time.sleep(0.02)


# --- the X clipboard --------------------------------------------------------------------------------
# Another program's side of the clipboard, through the window system library the player uses (SDL2,
# loaded with ctypes): `python3 x_display.py get` prints what the clipboard holds; `python3
# x_display.py serve TEXT` owns the clipboard with the text, says "ready" and serves it until its
# standard input closes.

def _sdl():
    import ctypes
    sdl = ctypes.CDLL("libSDL2-2.0.so.0")
    sdl.SDL_GetClipboardText.restype = ctypes.c_void_p
    sdl.SDL_free.argtypes = [ctypes.c_void_p]
    sdl.SDL_SetClipboardText.argtypes = [ctypes.c_char_p]
    if sdl.SDL_Init(0x20) != 0:  # SDL_INIT_VIDEO
        raise SystemExit("no display")
    return sdl


def _clipboard_main(argv):
    import ctypes
    import select
    import sys
    sdl = _sdl()
    if argv[0] == "get":
        pointer = sdl.SDL_GetClipboardText()
        text = ctypes.string_at(pointer).decode("utf-8", "replace") if pointer else ""
        if pointer:
            sdl.SDL_free(pointer)
        sys.stdout.write(text)
        return
    sdl.SDL_SetClipboardText(argv[1].encode("utf-8"))
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    event = ctypes.create_string_buffer(64)
    while True:
        # The library answers other programs' requests while its events are pumped.
        while sdl.SDL_PollEvent(event) != 0:
            pass
        readable, _, _ = select.select([sys.stdin], [], [], 0.02)
        if readable and not sys.stdin.read(1):
            return


def clipboard_text(display):
    """What the X clipboard holds, as another program reads it."""
    run = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "get"], env=dict(os.environ, DISPLAY=display,
                         SDL_VIDEODRIVER="x11"), capture_output=True, text=True, timeout=60)
    return run.stdout


def serve_clipboard(display, text):
    """Another program that owns the X clipboard with the text, once it says so; stop it with
    .stdin.close() and .wait()."""
    server = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "serve", text], env=dict(
        os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11"), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if server.stdout.readline().strip() != "ready":
        raise RuntimeError("the clipboard owner did not start")
    return server


if __name__ == "__main__":
    import sys as _sys
    _clipboard_main(_sys.argv[1:])
