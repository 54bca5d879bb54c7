#!/usr/bin/env python3
"""Asks an X window to close as a window manager's close button does (WM_DELETE_WINDOW), which the
client turns into hiding. Xvfb runs no window manager to send it.
Usage: bench/cerrar_ventana.py WINDOW_ID"""
import ctypes
import sys


class MensajeCliente(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class Evento(ctypes.Union):
    _fields_ = [("xclient", MensajeCliente), ("pad", ctypes.c_long * 24)]


x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Evento)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

pantalla = x.XOpenDisplay(None)
if not pantalla:
    sys.exit("no display")
ventana = int(sys.argv[1], 0)
e = Evento()
e.xclient.type = 33  # ClientMessage
e.xclient.window = ventana
e.xclient.message_type = x.XInternAtom(pantalla, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(pantalla, b"WM_DELETE_WINDOW", 0)
e.xclient.l[1] = 0  # CurrentTime
x.XSendEvent(pantalla, ventana, 0, 0, ctypes.byref(e))
x.XFlush(pantalla)
x.XCloseDisplay(pantalla)
