// Fetches the feed named by the "feed" preference and lists the title of every item in it.
function feedAddress() {
  var address = window.widget ? widget.preferenceForKey("feed") : null;
  return address ? address : "http://127.0.0.1:8080/feed.xml";
}

function setStatus(text) {
  document.getElementById("status").firstChild.data = text;
}

function showItems(xml) {
  var list = document.getElementById("items");
  var items = xml.getElementsByTagName("item");
  for (var i = 0; i < items.length; i++) {
    var titles = items[i].getElementsByTagName("title");
    var title = titles.length > 0 && titles[0].firstChild ? titles[0].firstChild.data : "(untitled)";
    var entry = document.createElement("li");
    entry.appendChild(document.createTextNode(title));
    list.appendChild(entry);
  }
  setStatus(items.length + " items");
}

function loadFeed() {
  var request = new XMLHttpRequest();
  request.onreadystatechange = function () {
    if (request.readyState != 4) return;
    if (request.status == 200 && request.responseXML) showItems(request.responseXML);
    else setStatus("The feed could not be read (" + request.status + ")");
  };
  request.open("GET", feedAddress(), true);
  request.send(null);
}
