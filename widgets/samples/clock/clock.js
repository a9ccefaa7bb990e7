// Writes the time of day into the clock face, once at start and then every second.
function twoDigits(n) {
  return n < 10 ? "0" + n : "" + n;
}

function showTime() {
  var now = new Date();
  var text = twoDigits(now.getHours()) + ":" + twoDigits(now.getMinutes()) + ":" + twoDigits(now.getSeconds());
  document.getElementById("time").firstChild.data = text;
}

function startClock() {
  showTime();
  setInterval(showTime, 1000);
}
