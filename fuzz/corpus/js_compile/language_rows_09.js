3; /* open;
Number('\uFEFF1');
