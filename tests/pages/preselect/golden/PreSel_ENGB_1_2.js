function oA(a1,a2){return a2.containsArray(a1)}
function rA(a1,a2){return a2.removeArray(a1)}
function eq(n,N,v){return $PS.FFN(n).eq(v,N)}
function PS_CreateStartAndShow_Editor2() {
var a;
a = $PS.PSEditoren[2] = new PSEditor();
a.UnitSI = ["M3S","PA"];
a.UnitInfo = [[["M3S","m³/s",1,1,0,0],["LMIN","l/min",1,6,-4,0]],[["PA","Pa",1,1,0,0],["BAR","bar",1,1,5,0]]];
a.Fs.push(new PSF_MV().init("PORT","Port",["G1/8","M5"],["G1/8","M5"],[],[[2610102],[2630101]],[[12],[15]],8,1));
a.Fs.push(new PSF_MV().init("ACTUATION","Actuation",["ACT_FLW","ACT_SOL"],["none (throttle)","electrical"],[],[[2630101],[2610102]],[[15],[12]],10,0));
a.Fs.push(new PSF_HV().init("PRESSURE","Operating pressure",["6","2 - 8"],["6 bar",""],[6,2],[0,8],[1,3],[[1]],[[2630101],[2610102]],[[15],[12]],11,"BAR",["BAR"],"BAR","PA",0,1,0));
a.Fs.push(new PSF_EV().init("FLOW","Standard nominal flow",["80","500"],[80,500],[0,0],[1,1],[[2630101],[2610102]],[[15],[12]],3,"LMIN",["LMIN"],"LMIN","M3S",0,0,0));
a.PTN_PartNoNodeId_Init([2610102,2630101],[12,15]);
a.InitialNodes = [12,15];
a.InitialNodesPicInfo = ['tree_vlv_sol_52','tree_vlv_flw'];
a.InitialNodesNameInfo = ['5/2-way solenoid valves','Flow control valves'];
a.InitialNodesHintInfo = ['For double-acting cylinders.','Screws directly into the cylinder.'];
a.InitialNodesSegInfo = [0,0];
a.InitialNodesExtInfo = ['VLV_SOL_52','VLV_FLW'];
a.processKN1 = function(N) {
if(oA([14,15],N)&&eq(1,N,'M5'))rA([14,15],N);
}
a.processKN2 = function(N) {
var PN,PV,PT,aPN,aPV;
PN=PV=PT='';
aPN=[];
aPV=[];
switch (N) {
case 12:
return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:12}
case 15:
return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:15}
}}
$PS.Selector_Show1();
}
PS_CreateStartAndShow_Editor2();
