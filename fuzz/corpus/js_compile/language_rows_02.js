[(0.1).toFixed(20), (1e21).toFixed(2), (123.456).toExponential(10), (2.5).toFixed(0), (1.45).toFixed(1), (-1e-7).toFixed(2)];
[(123.456).toPrecision(21), (5e-324).toExponential(3), (0).toExponential(), (12345.6789).toExponential(0), (1e21).toPrecision(3)];
[(1/3).toString(2), (255).toString(16), (-0.5).toString(3), (0.1).toString(3), Math.PI.toString(36)];
[Math.pow(2, 60).toString(3), (1e21).toString(5), (16777216.5).toString(2), (-255).toString(36)];
(1).toFixed(-1);
(1).toFixed(101);
(1).toExponential(-1);
(1).toPrecision(0);
