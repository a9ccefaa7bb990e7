window.small = 1;
