function oS(s,a){return a.containsScalar(s)}
function oA(a1,a2){return a2.containsArray(a1)}
function rS(s,a){return a.removeScalar(s)}
function rA(a1,a2){return a2.removeArray(a1)}
function eq(n,N,v){return $PS.FFN(n).eq(v,N)}
function v(n,N,a){return $PS.FFN(n).val(N,a)}
function ad1(p,ap){var i,r;r=p;for(i=0;i<ap.length;i++){if (r!='')r+=';';r+=ap[i];}return r}
function ad2(p,ap){var i,r;r=p;for(i=0;i<ap.length;i++){if (r!='')r+=';';r+='rw';}return r}
function pu1(a1,v1,a2,v2){$PS.push1(a1,v1,a2,v2)}
function ge(n,N,v){return $PS.FFN(n).ge(v,N)}
function t1(n) {
switch (n) {
case 1:return 'PPV';
}}
function PS_CreateStartAndShow_Editor1() {
var a;
a = $PS.PSEditoren[1] = new PSEditor();
a.UnitSI = ["M"];
a.UnitInfo = [[["M","m",1,1,0,0],["MM","mm",1,1,-3,0],["IN","in",254,10,-3,0]]];
a.Fs.push(new PSF_SV().init("BORE","Kolben-Ø",["8","10","12","16","20","25","32","40","50","63","80"],["8","10","12","16","20","25","32","40","50","63","80"],[8,10,12,16,20,25,32,40,50,63,80],[[1530101],[1530102],[1530103],[1530104,1540101],[1530105],[1540102],[1530201,1540103,1550101],[1530202,1550201],[1530203,1540104,1550102],[1550103],[1550202]],[[3],[3],[3],[3,6],[3],[6],[4,6,8],[4,9],[4,6,8],[8],[9]],1,1));
a.Fs.push(new PSF_EV().init("STROKE","Hub",["10","20","25","40","50","80","100","125","160","200","250","320"],[10,20,25,40,50,80,100,125,160,200,250,320],[0,0,0,0,0,0,0,0,0,0,0,0],[1,1,1,1,1,1,1,1,1,1,1,1],[[1540101],[1540102],[1530101,1540103],[1530102,1540104],[1530103],[1530104],[1530105,1530201,1550101],[1530202],[1530203,1550201],[1550102],[1550103],[1550202]],[[6],[6],[3,6],[3,6],[3],[3],[3,4,8],[4],[4,9],[8],[8],[9]],2,"MM",["MM","IN"],"MM","M",0,0,0));
a.Fs.push(new PSF_MV().init("CUSHION","Dämpfung",["P","PPV"],["elastisch, beidseitig","pneumatisch, einstellbar"],[],[[[1530101,5],[1540101,4]],[[1530201,3],[1550101,3],[1550201,2]]],[[3,6],[4,8,9]],6,0));
a.PTN_PartNoNodeId_Init([[1530101,5],[1530201,3],[1540101,4],[1550101,3],[1550201,2]],[[3,5],[4,3],[6,4],[8,3],[9,2]],['-','-','-','-','-','-','-','-','-','-','-','-','-','-','-','-','-'],['-',0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]);
a.InitialNodes = [3,4,6,8,9];
a.InitialNodesPicInfo = ['tree_cyl_rnd_rz','tree_cyl_rnd_rzl','tree_cyl_cmp_kz','tree_cyl_std_nzp','tree_cyl_std_nzt'];
a.InitialNodesNameInfo = ['Rundzylinder RZ, Ø 8–20 mm','Rundzylinder RZL, Ø 32–50 mm','Kompaktzylinder KZ','Profilzylinder NZP','Zugankerzylinder NZT'];
a.InitialNodesHintInfo = ['Befestigung über Mittelgewinde.','Dämpfung an beiden Enden einstellbar.','Sensornut an drei Seiten.','Sensornuten im Profil.','Hub und Dämpfung im Konfigurator wählen.'];
a.InitialNodesSegInfo = [0,0,0,0,0];
a.InitialNodesExtInfo = ['CYL_RND_RZ','CYL_RND_RZL','CYL_CMP_KZ','CYL_STD_NZP','CYL_STD_NZT'];
a.processKN1 = function(N) {
if(oA([3,6],N)&&eq(3,N,t1(1))){xDD('[CUSHION]=PPV => 3;6;');rA([3,6],N);}
if(oS(3,N)&&ge(1,N,40)&&true){xDD('[BORE]>=40 && [CUSHION]=NOP => 3;');rS(3,N);}
}
a.processKN2 = function(N) {
var PN,PV,PT,aPN,aPV;
PN=PV=PT='';
aPN=[];
aPV=[];
switch (N) {
case 3:
return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:3}
case 4:
return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:4}
case 6:
return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:6}
case 8:
return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:8}
case 9:
PN='stroke;cushioning';
PV='160;P';
PT='int;text';
if(ge(2,N,100)){xDD('[STROKE]>=100 => [stroke]=[STROKE]');pu1(aPN,'stroke',aPV,''+v(2,N));}
if(eq(3,N,t1(1))){xDD('[CUSHION]=PPV => [cushioning]=PPV');pu1(aPN,'cushioning',aPV,t1(1));}
PN=ad1(PN,aPN);PV=ad1(PV,aPV);PT=ad2(PT,aPN);
return {KNB:'NZT_KB',SC:'NZT',GUI:'s',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:9}
}}
$PS.Selector_Show1();
$PS._traceExecution_show();
}
PS_CreateStartAndShow_Editor1();
