function r() {
  return
  x
}
x
++y
l: while (1) {
  break
  l
}
a = b
(c)
e = 1
f = 2


g()
