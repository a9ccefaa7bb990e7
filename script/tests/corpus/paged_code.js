// Functions longer than one page of instructions, whose code is read page by page: loops that
// cross page boundaries at every point of their bodies (the fused compare, increment and jump read
// the instructions after theirs), a loop whose body spans several pages, and calls, getters and
// exceptions that leave the code and come back to it in the middle of a page.
var calls = 0;
function small(x) { calls++; return x + 1; }
var holder = { get value() { calls++; return 3; } };

// Forty short loops one after another: their boundaries fall at different places in each.
function manyLoops(k) {
  var s = 0, t = 0.5, u = "";
  for (var i0 = 0; i0 < 2; i0++) { var i = i0; s += i; }
  for (var i1 = 0; i1 < 3; i1++) { var i = i1; s += i * k; }
  for (var i2 = 0; i2 < 4; i2++) { var i = i2; t = t + i / 4; }
  for (var i3 = 0; i3 < 2; i3++) { var i = i3; s = s + (i & k); }
  for (var i4 = 0; i4 < 3; i4++) { var i = i4; u += i; }
  for (var i5 = 0; i5 < 4; i5++) { var i = i5; s -= i; }
  for (var i6 = 0; i6 < 2; i6++) { var i = i6; if (i > 1) s++; }
  for (var i7 = 0; i7 < 3; i7++) { var i = i7; s += small(i); }
  for (var i8 = 0; i8 < 4; i8++) { var i = i8; s += i; }
  for (var i9 = 0; i9 < 2; i9++) { var i = i9; s += i * k; }
  for (var i10 = 0; i10 < 3; i10++) { var i = i10; t = t + i / 4; }
  for (var i11 = 0; i11 < 4; i11++) { var i = i11; s = s + (i & k); }
  for (var i12 = 0; i12 < 2; i12++) { var i = i12; u += i; }
  for (var i13 = 0; i13 < 3; i13++) { var i = i13; s -= i; }
  for (var i14 = 0; i14 < 4; i14++) { var i = i14; if (i > 1) s++; }
  for (var i15 = 0; i15 < 2; i15++) { var i = i15; s += small(i); }
  for (var i16 = 0; i16 < 3; i16++) { var i = i16; s += i; }
  for (var i17 = 0; i17 < 4; i17++) { var i = i17; s += i * k; }
  for (var i18 = 0; i18 < 2; i18++) { var i = i18; t = t + i / 4; }
  for (var i19 = 0; i19 < 3; i19++) { var i = i19; s = s + (i & k); }
  for (var i20 = 0; i20 < 4; i20++) { var i = i20; u += i; }
  for (var i21 = 0; i21 < 2; i21++) { var i = i21; s -= i; }
  for (var i22 = 0; i22 < 3; i22++) { var i = i22; if (i > 1) s++; }
  for (var i23 = 0; i23 < 4; i23++) { var i = i23; s += small(i); }
  for (var i24 = 0; i24 < 2; i24++) { var i = i24; s += i; }
  for (var i25 = 0; i25 < 3; i25++) { var i = i25; s += i * k; }
  for (var i26 = 0; i26 < 4; i26++) { var i = i26; t = t + i / 4; }
  for (var i27 = 0; i27 < 2; i27++) { var i = i27; s = s + (i & k); }
  for (var i28 = 0; i28 < 3; i28++) { var i = i28; u += i; }
  for (var i29 = 0; i29 < 4; i29++) { var i = i29; s -= i; }
  for (var i30 = 0; i30 < 2; i30++) { var i = i30; if (i > 1) s++; }
  for (var i31 = 0; i31 < 3; i31++) { var i = i31; s += small(i); }
  for (var i32 = 0; i32 < 4; i32++) { var i = i32; s += i; }
  for (var i33 = 0; i33 < 2; i33++) { var i = i33; s += i * k; }
  for (var i34 = 0; i34 < 3; i34++) { var i = i34; t = t + i / 4; }
  for (var i35 = 0; i35 < 4; i35++) { var i = i35; s = s + (i & k); }
  for (var i36 = 0; i36 < 2; i36++) { var i = i36; u += i; }
  for (var i37 = 0; i37 < 3; i37++) { var i = i37; s -= i; }
  for (var i38 = 0; i38 < 4; i38++) { var i = i38; if (i > 1) s++; }
  for (var i39 = 0; i39 < 2; i39++) { var i = i39; s += small(i); }
  return s + " " + t + " " + u;
}

// One loop whose body spans several pages, with a call, a getter and a caught exception in it.
function longBody(n) {
  var a = 0, b = 1, c = 2, d = 3, log = [];
  for (var j = 0; j < n; j++) {
    a = a + b * c;
    b = (b + d) % 97;
    c = c ^ (a & 255);
    d = d + small(j);
    a = a - holder.value;
    try { if (j % 3 == 2) throw j; } catch (e) { d += e; }
    a = a + b * c;
    b = (b + d) % 97;
    c = c ^ (a & 255);
    d = d + small(j);
    a = a - holder.value;
    try { if (j % 3 == 2) throw j; } catch (e) { d += e; }
    a = a + b * c;
    b = (b + d) % 97;
    c = c ^ (a & 255);
    d = d + small(j);
    a = a - holder.value;
    try { if (j % 3 == 2) throw j; } catch (e) { d += e; }
    a = a + b * c;
    b = (b + d) % 97;
    c = c ^ (a & 255);
    d = d + small(j);
    a = a - holder.value;
    try { if (j % 3 == 2) throw j; } catch (e) { d += e; }
    a = a + b * c;
    b = (b + d) % 97;
    c = c ^ (a & 255);
    d = d + small(j);
    a = a - holder.value;
    try { if (j % 3 == 2) throw j; } catch (e) { d += e; }
    log.push(a + "/" + b + "/" + c + "/" + d);
  }
  return log.join(" ");
}

print(manyLoops(1));
print(manyLoops(6));
print(longBody(5));
print(longBody(9).length);
print("calls " + calls);
