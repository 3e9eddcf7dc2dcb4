//standin ASCII scene 1
requires "fuzzscene" "1.0";
createNode fuzzNode -n "a";
	setAttr ".d" -type "fuzzData" 2 1.5 2.5;
	setAttr ".n" 3;
	setAttr ".l[0:2]" 1 2 3;
createNode fuzzNode -n "b";
connectAttr "a.n" "b.n";
